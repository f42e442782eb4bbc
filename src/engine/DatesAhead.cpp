#include "engine/DatesAhead.h"

#include <algorithm>

namespace zelmor {

namespace {

// The files a reader is asked about at once (engine/FileDate.cpp): a share of fewer, as
// the end of a folder's batch nears, would cost an exchange with a reader for a few files.
constexpr std::size_t kShare = 16;

}  // namespace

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

std::unique_ptr<DatesAhead::Batch> DatesAhead::Begin(std::size_t count,
                                                     std::function<void(std::size_t, std::size_t)> job,
                                                     bool early) {
  auto batch = std::make_unique<Batch>();
  batch->job = std::move(job);
  batch->done = std::make_unique<std::atomic<std::int32_t>[]>(count);
  batch->count = count;
  batch->early = early;
  batch->handedOut.store(count == 0, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    batches_.push_back(batch.get());
  }
  if (count > 0) work_.notify_all();
  return batch;
}

void DatesAhead::Entered(Batch& batch) {
  std::lock_guard lock(mutex_);
  batch.early = false;
}

bool DatesAhead::HandedOut(const Batch& batch) { return batch.handedOut.load(std::memory_order_relaxed); }

void DatesAhead::Wait(Batch& batch, std::size_t i) {
  if (batch.done[i].load(std::memory_order_acquire) != 0) return;
  std::unique_lock lock(mutex_);
  while (batch.done[i].load(std::memory_order_seq_cst) == 0) {
    if (batch.next <= i && batch.next < batch.count) {
      // Its turn has not come: the walk does the next job itself, one at a time.
      RunNext(batch, lock, 1);
      continue;
    }
    // A worker has it. Said before the last look at it, so that the worker, which marks
    // it done before it looks who waits, either is seen to have ended it or sees the walk
    // waiting and wakes it under the lock.
    batch.waitingFor.store(i, std::memory_order_seq_cst);
    done_.wait(lock, [&batch, i] { return batch.done[i].load(std::memory_order_seq_cst) != 0; });
    batch.waitingFor.store(Batch::kNobody, std::memory_order_relaxed);
  }
}

void DatesAhead::End(Batch& batch) {
  std::unique_lock lock(mutex_);
  batch.count = batch.next;
  batch.handedOut.store(true, std::memory_order_relaxed);
  batch.ending = true;
  ended_.wait(lock, [&batch] { return batch.running == 0; });
  batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
}

std::size_t DatesAhead::Share(const Batch& batch) const {
  return std::min<std::size_t>(batch.count - batch.next, kShare);
}

void DatesAhead::RunNext(Batch& batch, std::unique_lock<std::mutex>& lock, std::size_t most) {
  const std::size_t first = batch.next;
  const std::size_t n = std::min(most, batch.count - first);
  batch.next += n;
  if (batch.next == batch.count) batch.handedOut.store(true, std::memory_order_relaxed);
  batch.running += n;
  lock.unlock();
  // Done together (their dates read in one exchange with a reader), and then marked done
  // in order.
  batch.job(first, n);
  for (std::size_t i = first; i < first + n; ++i) {
    batch.done[i].store(1, std::memory_order_seq_cst);
    // The lock and a wake-up only when the walk waits for this very job.
    if (batch.waitingFor.load(std::memory_order_seq_cst) == i) {
      std::lock_guard wake(mutex_);
      done_.notify_all();
    }
  }
  lock.lock();
  batch.running -= n;
  if (batch.ending && batch.running == 0) ended_.notify_all();
}

DatesAhead::Batch* DatesAhead::NewestWithWork() const {
  // The folders the walk is in first; a folder it has not entered yet once they are done.
  for (const bool early : {false, true}) {
    for (auto it = batches_.rbegin(); it != batches_.rend(); ++it) {
      if ((*it)->early == early && (*it)->next < (*it)->count) return *it;
    }
  }
  return nullptr;
}

void DatesAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || NewestWithWork() != nullptr; });
    if (stopping_) return;
    Batch& batch = *NewestWithWork();
    RunNext(batch, lock, Share(batch));
  }
}

}  // namespace zelmor
