#include "engine/DatesAhead.h"

#include <algorithm>

namespace zelmor {

DatesAhead::DatesAhead(unsigned workers) {
  for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

DatesAhead::~DatesAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (auto& t : workers_) t.join();
}

std::unique_ptr<DatesAhead::Batch> DatesAhead::Begin(std::size_t count, std::function<void(std::size_t)> job) {
  auto batch = std::make_unique<Batch>();
  batch->job = std::move(job);
  batch->done.assign(count, 0);
  batch->count = count;
  {
    std::lock_guard lock(mutex_);
    batches_.push_back(batch.get());
  }
  if (count > 0) work_.notify_all();
  return batch;
}

void DatesAhead::Wait(Batch& batch, std::size_t i) {
  std::unique_lock lock(mutex_);
  while (!batch.done[i]) {
    if (batch.next <= i && batch.next < batch.count) {
      RunNext(batch, lock);
      continue;
    }
    batch.waited = true;
    done_.wait(lock);
    batch.waited = false;
  }
}

void DatesAhead::End(Batch& batch) {
  std::unique_lock lock(mutex_);
  batch.count = batch.next;
  while (batch.running > 0) {
    batch.waited = true;
    done_.wait(lock);
    batch.waited = false;
  }
  batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
}

void DatesAhead::RunNext(Batch& batch, std::unique_lock<std::mutex>& lock) {
  const std::size_t i = batch.next++;
  ++batch.running;
  lock.unlock();
  batch.job(i);
  lock.lock();
  batch.done[i] = 1;
  --batch.running;
  // Waking costs a system call: only when the walk waits on this batch.
  if (batch.waited) done_.notify_all();
}

DatesAhead::Batch* DatesAhead::NewestWithWork() const {
  for (auto it = batches_.rbegin(); it != batches_.rend(); ++it) {
    if ((*it)->next < (*it)->count) return *it;
  }
  return nullptr;
}

void DatesAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || NewestWithWork() != nullptr; });
    if (stopping_) return;
    RunNext(*NewestWithWork(), lock);
  }
}

}  // namespace zelmor
