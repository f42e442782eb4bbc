#include "engine/CopyAhead.h"

#include <algorithm>

#include "engine/platform/Platform.h"

namespace zelmor {

CopyAhead::CopyAhead(fs::FileSystem& fs, unsigned workers, std::atomic<std::uint64_t>* bytesWritten)
    : fs_(fs),
      bytesWritten_(bytesWritten),
      // A quarter of the descriptors: the rest are the walk's folders, the journal's and
      // the readers'.
      mostOpen_(std::clamp(platform::OpenFileLimit() / 4, kFewestQueued, kMostQueued)) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this, i] { Work(i > 0); });
  flusher_ = std::thread([this] { Flush(); });
}

CopyAhead::~CopyAhead() {
  DiscardAll();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workToDo_.notify_all();
  helpWanted_.notify_all();
  flushDue_.notify_all();
  for (auto& t : workers_) t.join();
  flusher_.join();
}

void CopyAhead::Submit(fs::Dir from, const std::string& name, fs::Dir toFolder) {
  auto job = std::make_unique<Job>();
  job->toFolder = toFolder;
  job->copy.from = from;
  job->copy.name = name;
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Waking a worker costs a system call: only an idle one is woken, and a helper only
  // when it can take the job.
  if (firstIdle_) workToDo_.notify_one();
  if (idleHelpers_ > 0 && HelpWanted()) helpWanted_.notify_one();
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
  // A copy gets its name only once its data is on stable storage: a flush covers it and
  // every other copy written by then, together, while the workers write on.
  Job& front = *jobs_.front();
  if (front.copy.error == 0 && !front.copy.durable && !front.flushed) {
    flushWanted_ = true;
    flushDue_.notify_one();
    flushed_.wait(lock, [&] { return front.flushed; });
  }
  fs::PreparedCopy copy = std::move(front.copy);
  jobs_.pop_front();
  --started_;
  return copy;
}

bool CopyAhead::FlushDue() const {
  // Copies about to be thrown away are not made durable first.
  if (unflushed_ == 0 || discarding_) return false;
  // Written ahead far enough: the flush starts while the rest is written.
  if (unflushed_ >= DepthLocked() / kFlushShare ||
      unflushedBytes_ >= kQueueBytes / static_cast<std::int64_t>(kFlushShare)) {
    return true;
  }
  const bool allWritten = started_ == jobs_.size() && writing_ == 0;
  // The writers are done with everything queued: the flush of small copies runs while
  // the walk still names the copies flushed before, rather than after the walk has come
  // to wait on them. Large ones are flushed by their bytes: sooner, each flush would
  // wait for more of their data than the walk gains.
  if (allWritten && !largeCopies_ && unflushed_ >= kIdleFlushCopies) return true;
  // The walk waits: one flush covers everything queued (it costs about what one copy's
  // own would), once it is written. The walk queues no further than the end of the next
  // folder, so this is at least one flush every two folders.
  return flushWanted_ && allWritten;
}

void CopyAhead::Flush() {
  std::unique_lock lock(mutex_);
  std::vector<Job*> jobs;
  std::vector<fs::PreparedCopy*> batch;
  for (;;) {
    flushDue_.wait(lock, [this] { return stopping_ || FlushDue(); });
    if (stopping_) return;
    // Every copy written by now and not yet durable: the walk takes none of them until
    // it is flushed, so they are the flusher's alone meanwhile.
    jobs.clear();
    batch.clear();
    for (const auto& job : jobs_) {
      if (job->done && !job->flushed && job->copy.error == 0 && !job->copy.durable) {
        jobs.push_back(job.get());
        batch.push_back(&job->copy);
      }
    }
    flushWanted_ = false;
    unflushed_ = 0;
    unflushedBytes_ = 0;
    flushing_ = true;
    lock.unlock();
    fs_.MakeCopiesDurable(batch);
    lock.lock();
    flushing_ = false;
    for (Job* job : jobs) job->flushed = true;
    flushed_.notify_all();
    if (discarding_) settled_.notify_all();
  }
}

bool CopyAhead::FrontReady() const {
  for (std::size_t i = 0; i < wantReady_; ++i) {
    if (!jobs_[i]->done) return false;
  }
  return true;
}

std::size_t CopyAhead::Depth() const {
  std::lock_guard lock(mutex_);
  return DepthLocked();
}

std::size_t CopyAhead::DepthLocked() const {
  if (lastSize_ <= 0) return mostOpen_;
  return std::clamp(static_cast<std::size_t>(kQueueBytes / lastSize_), kFewestQueued, mostOpen_);
}

std::size_t CopyAhead::Queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void CopyAhead::DiscardAll() {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return;
  // Copies no writer has begun are dropped at once: nothing was written for them. Those
  // being written are waited for, not flushed: a stop ends each within a part of its
  // data, and the flusher may still hold those it is making durable.
  std::deque<std::unique_ptr<Job>> unbegun(std::make_move_iterator(jobs_.begin() + static_cast<std::ptrdiff_t>(started_)),
                                           std::make_move_iterator(jobs_.end()));
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(started_), jobs_.end());
  discarding_ = true;
  settled_.wait(lock, [this] { return writing_ == 0 && !flushing_; });
  std::deque<std::unique_ptr<Job>> written = std::move(jobs_);
  jobs_.clear();
  started_ = 0;
  unflushed_ = 0;
  unflushedBytes_ = 0;
  flushWanted_ = false;
  discarding_ = false;
  lock.unlock();
  for (const auto* jobs : {&unbegun, &written}) {
    for (const auto& job : *jobs) fs_.DiscardCopy(job->copy);
  }
}

bool CopyAhead::HelpWanted() const {
  // Large copies are paced by their data, which helpers write side by side. A small one
  // costs a few calls, several of which wait on the file system's journal (a new file,
  // its times, each flush's commit): one writer alone leaves the walk waiting, so helpers
  // join in while more than a few queued copies wait for a writer.
  return largeCopies_ || jobs_.size() - started_ > kHelpBacklog;
}

void CopyAhead::Work(bool helper) {
  std::unique_lock lock(mutex_);
  const auto canTake = [&] { return started_ < jobs_.size() && (!helper || HelpWanted()); };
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
    ++writing_;
    lock.unlock();
    fs_.PrepareCopy(job->copy.from, job->copy.name, job->toFolder, job->copy);
    if (bytesWritten_ != nullptr && job->copy.error == 0 && job->copy.size > 0) {
      bytesWritten_->fetch_add(static_cast<std::uint64_t>(job->copy.size), std::memory_order_relaxed);
    }
    lock.lock();
    --writing_;
    job->done = true;
    if (discarding_ && writing_ == 0) settled_.notify_all();
    if (job->copy.error == 0 && !job->copy.durable) {
      ++unflushed_;
      unflushedBytes_ += std::max<std::int64_t>(job->copy.size, 0);
    }
    lastSize_ = job->copy.size;
    const bool large = job->copy.size >= kLargeCopyBytes;
    if (large != largeCopies_) {
      largeCopies_ = large;
      if (large && idleHelpers_ > 0) helpWanted_.notify_all();
    }
    if (wantReady_ > 0 && FrontReady()) frontDone_.notify_one();
    if (FlushDue()) flushDue_.notify_one();
  }
}

}  // namespace zelmor
