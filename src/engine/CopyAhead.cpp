#include "engine/CopyAhead.h"

namespace zelmor {

CopyAhead::CopyAhead(fs::FileSystem& fs, unsigned workers) : fs_(fs) {
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

CopyAhead::~CopyAhead() {
  DiscardAll();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : workers_) t.join();
}

void CopyAhead::Submit(fs::Dir from, const std::string& name, fs::Dir toFolder) {
  auto job = std::make_unique<Job>();
  job->toFolder = toFolder;
  job->copy.from = from;
  job->copy.name = name;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

fs::PreparedCopy CopyAhead::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.front()->done; });
  fs::PreparedCopy copy = std::move(jobs_.front()->copy);
  jobs_.pop_front();
  return copy;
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

void CopyAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    changed_.wait(lock, [&] {
      for (auto& j : jobs_) {
        if (!j->started) {
          job = j.get();
          return true;
        }
      }
      return stopping_;
    });
    if (job == nullptr) return;
    job->started = true;
    lock.unlock();
    fs_.PrepareCopy(job->copy.from, job->copy.name, job->toFolder, job->copy);
    lock.lock();
    job->done = true;
    changed_.notify_all();
  }
}

}  // namespace zelmor
