#include "engine/CopyAhead.h"

#include <algorithm>

namespace zelmor {

CopyAhead::CopyAhead(fs::FileSystem& fs, unsigned workers, std::atomic<std::uint64_t>* bytesWritten)
    : fs_(fs), bytesWritten_(bytesWritten) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this, i] { Work(i > 0); });
}

CopyAhead::~CopyAhead() {
  DiscardAll();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workToDo_.notify_all();
  helpWanted_.notify_all();
  for (auto& t : workers_) t.join();
}

void CopyAhead::Submit(fs::Dir from, const std::string& name, fs::Dir toFolder) {
  auto job = std::make_unique<Job>();
  job->toFolder = toFolder;
  job->copy.from = from;
  job->copy.name = name;
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Waking a worker costs a system call: only an idle one is woken.
  if (firstIdle_) workToDo_.notify_one();
  if (largeCopies_ && idleHelpers_ > 0) helpWanted_.notify_one();
}

fs::PreparedCopy CopyAhead::Next() {
  std::unique_lock lock(mutex_);
  if (!jobs_.front()->done) {
    // Woken once for a few copies rather than once for each: naming them is quick, and
    // the workers still have the rest of the queue to write meanwhile.
    wantReady_ = std::min(kReadyBatch, jobs_.size());
    frontDone_.wait(lock, [this] { return FrontReady(); });
    wantReady_ = 0;
  }
  const fs::PreparedCopy& front = jobs_.front()->copy;
  if (front.error == 0 && !front.durable) {
    // A copy gets its name only once its data is on stable storage. Every queued copy is
    // made durable with it, together: one flush of the file system for the lot costs
    // about what one copy's own would.
    wantReady_ = jobs_.size();
    frontDone_.wait(lock, [this] { return FrontReady(); });
    wantReady_ = 0;
    std::vector<fs::PreparedCopy*> batch;
    batch.reserve(jobs_.size());
    for (const auto& job : jobs_) batch.push_back(&job->copy);
    // Done copies are the walk's alone; the workers have nothing queued meanwhile.
    lock.unlock();
    fs_.MakeCopiesDurable(batch);
    lock.lock();
  }
  fs::PreparedCopy copy = std::move(jobs_.front()->copy);
  jobs_.pop_front();
  --started_;
  return copy;
}

bool CopyAhead::FrontReady() const {
  for (std::size_t i = 0; i < wantReady_; ++i) {
    if (!jobs_[i]->done) return false;
  }
  return true;
}

std::size_t CopyAhead::Depth() const {
  std::lock_guard lock(mutex_);
  return largeCopies_ ? kLargeDepth : kSmallDepth;
}

std::size_t CopyAhead::Queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void CopyAhead::DiscardAll() {
  while (Queued() > 0) {
    fs::PreparedCopy copy = Next();
    fs_.DiscardCopy(copy);
  }
}

void CopyAhead::Work(bool helper) {
  std::unique_lock lock(mutex_);
  // Small copies are paced by the walk naming them: a second writer would only add
  // wake-ups. Large ones are paced by their data, which helpers write side by side.
  const auto canTake = [&] { return started_ < jobs_.size() && (!helper || largeCopies_); };
  for (;;) {
    if (!canTake()) {
      if (stopping_) return;
      (helper ? idleHelpers_ : firstIdle_) += 1;
      (helper ? helpWanted_ : workToDo_).wait(lock, [&] { return stopping_ || canTake(); });
      (helper ? idleHelpers_ : firstIdle_) -= 1;
      continue;
    }
    // Jobs are started in the order queued: those before started_ are taken.
    Job* job = jobs_[started_++].get();
    lock.unlock();
    fs_.PrepareCopy(job->copy.from, job->copy.name, job->toFolder, job->copy);
    if (bytesWritten_ != nullptr && job->copy.error == 0 && job->copy.size > 0) {
      bytesWritten_->fetch_add(static_cast<std::uint64_t>(job->copy.size), std::memory_order_relaxed);
    }
    lock.lock();
    job->done = true;
    const bool large = job->copy.size >= kLargeCopyBytes;
    if (large != largeCopies_) {
      largeCopies_ = large;
      if (large && idleHelpers_ > 0) helpWanted_.notify_all();
    }
    if (wantReady_ > 0 && FrontReady()) frontDone_.notify_one();
  }
}

}  // namespace zelmor
