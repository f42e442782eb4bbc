#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelmor {

// Reads the dates of a folder's files on worker threads, ahead of the walk, which takes
// each result when its file's turn comes, in walk order. A folder's batch may be begun
// while its parent's is still running: the newest batch is served first, as the walk
// waits on it.
class DatesAhead {
 public:
  class Batch;

  explicit DatesAhead(unsigned workers);
  ~DatesAhead();
  DatesAhead(const DatesAhead&) = delete;
  DatesAhead& operator=(const DatesAhead&) = delete;

  // Begins jobs 0 to count - 1, handed out in that order, a few at a time: job(first, n)
  // does jobs first to first + n - 1 together. `job` runs on any thread, the caller's
  // included, and must touch only what belongs to its own indices. A batch begun
  // `early`, for a folder the walk has not entered yet, is served only while no other
  // batch has work, until it is Entered.
  std::unique_ptr<Batch> Begin(std::size_t count, std::function<void(std::size_t, std::size_t)> job,
                               bool early = false);
  void Entered(Batch& batch);
  // Whether every job of the batch has been handed out: the workers are about to want more.
  static bool HandedOut(const Batch& batch);
  // Returns once job i is done; the caller does jobs itself rather than wait idle.
  void Wait(Batch& batch, std::size_t i);
  // Hands out no more of the batch's jobs and waits for those begun. Must be called
  // before the batch goes.
  void End(Batch& batch);

 private:
  void Work();
  // Under the lock: hands out up to `most` of the batch's next jobs, runs them unlocked,
  // each marked done as it ends.
  void RunNext(Batch& batch, std::unique_lock<std::mutex>& lock, std::size_t most);
  // How many jobs a worker takes at once: as many as a reader is asked about in one
  // exchange, so that workers and the walk meet at the lock once per several files, and
  // a reader in another process is woken once for them rather than once for each.
  std::size_t Share(const Batch& batch) const;
  Batch* NewestWithWork() const;

  std::mutex mutex_;
  std::condition_variable work_;   // a batch was begun, or stop
  std::condition_variable done_;   // the job the walk waits for is done
  std::condition_variable ended_;  // the last running job of a batch being ended is done
  std::vector<Batch*> batches_;    // begun and not ended, oldest first
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class DatesAhead::Batch {
 private:
  friend class DatesAhead;
  std::function<void(std::size_t, std::size_t)> job;
  // Set once a job is done; the walk reads it without the lock.
  std::unique_ptr<std::atomic<std::int32_t>[]> done;
  // The job the walk sleeps on, if any: the one whose end is worth a wake-up.
  std::atomic<std::size_t> waitingFor{kNobody};
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
  std::size_t next = 0;       // the next job to hand out
  std::atomic<bool> handedOut{false};  // next has reached count; read without the lock
  bool early = false;         // begun before the walk entered its folder
  std::size_t count = 0;      // jobs handed out stop here
  std::size_t running = 0;    // handed out and not yet done
  bool ending = false;        // End waits for the running ones
};

}  // namespace zelmor
