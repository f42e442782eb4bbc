#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs/FileSystem.h"

namespace zelmor {

// Writes the data of a folder's next copies on worker threads while the walk gives the
// earlier ones their names, in walk order, on its own thread. Nothing it prepares is
// visible under any name until the walk publishes it.
class CopyAhead {
 public:
  // `workers`: how many threads write copies; all but the first help with large ones,
  // and with small ones while the first falls behind.
  // `bytesWritten`, when given, grows by each copy's size as soon as its data is written.
  CopyAhead(fs::FileSystem& fs, unsigned workers, std::atomic<std::uint64_t>* bytesWritten = nullptr);
  ~CopyAhead();
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;

  // Queues a copy of `name` in `from`, to be made ready in `toFolder`.
  void Submit(fs::Dir from, const std::string& name, fs::Dir toFolder);
  // The oldest queued copy, once it is ready; the caller publishes or discards it.
  fs::PreparedCopy Next();
  std::size_t Queued() const;
  // How many copies to keep queued: many small ones, so that each flush that makes them
  // durable covers many; as many large ones as a bounded amount of data holds.
  std::size_t Depth() const;
  // Discards every queued copy: those not begun at once, those being written once their
  // writers are done with them (a stop ends them within a part of their data); none is
  // made durable first.
  void DiscardAll();

 private:
  struct Job {
    fs::Dir toFolder;
    fs::PreparedCopy copy;
    bool done = false;
    bool flushed = false;  // a flush covered it since it was done
  };
  void Work(bool helper);
  // Makes done copies durable, in batches, while the workers write the next ones.
  void Flush();
  // Whether the oldest wantReady_ jobs are done. Under the lock.
  bool FrontReady() const;
  // Whether enough done copies wait for a flush to start one. Under the lock.
  bool FlushDue() const;
  // Whether the helpers write too, beside the first writer. Under the lock.
  bool HelpWanted() const;
  std::size_t DepthLocked() const;
  static constexpr std::size_t kReadyBatch = 4;
  // Copies queued ahead: as many as kQueueBytes of data holds, within the descriptors
  // the process may keep open (each copy holds one until it is named) and kMostQueued.
  static constexpr std::int64_t kQueueBytes = 256 * 1024 * 1024;
  static constexpr std::size_t kMostQueued = 2048;
  static constexpr std::size_t kFewestQueued = 16;
  // A flush starts once this share of the queue is written, or the walk waits on it, or
  // the writers have written all that is queued and at least kIdleFlushCopies small ones
  // wait for it.
  static constexpr std::size_t kFlushShare = 2;
  static constexpr std::size_t kIdleFlushCopies = 64;
  // A copy at least this large makes the helpers join in; so do more than this many
  // queued copies that no writer has begun.
  static constexpr std::int64_t kLargeCopyBytes = 256 * 1024;
  static constexpr std::size_t kHelpBacklog = 8;

  fs::FileSystem& fs_;
  std::atomic<std::uint64_t>* bytesWritten_;
  mutable std::mutex mutex_;
  std::condition_variable workToDo_;   // for the first worker: a job was queued, or stop
  std::condition_variable helpWanted_; // for the helpers: large copies are queued, or stop
  std::condition_variable frontDone_;  // the oldest jobs the walk waits for are ready
  std::deque<std::unique_ptr<Job>> jobs_;  // in the order queued
  std::size_t started_ = 0;  // how many of the oldest jobs a worker has taken
  unsigned firstIdle_ = 0;    // 1 while the first worker waits for a job
  unsigned idleHelpers_ = 0;
  bool largeCopies_ = false;  // the copy finished last was large
  std::int64_t lastSize_ = 0;  // of the copy finished last
  std::size_t mostOpen_;       // copies that may be open at once
  std::size_t wantReady_ = 0;  // how many of the oldest jobs the walk waits for; 0: none
  std::size_t writing_ = 0;    // jobs a worker writes now
  std::size_t unflushed_ = 0;  // done, not durable, not yet covered by a flush
  std::int64_t unflushedBytes_ = 0;
  bool flushWanted_ = false;   // the walk waits on a copy that no flush covered yet
  std::condition_variable flushDue_;  // for the flusher: a flush is due, or stop
  std::condition_variable flushed_;   // a flush ended
  bool stopping_ = false;
  bool flushing_ = false;    // the flusher makes a batch durable, outside the lock
  bool discarding_ = false;  // DiscardAll waits for the writers and the flusher
  std::condition_variable settled_;  // for DiscardAll: no copy is written or flushed now
  std::vector<std::thread> workers_;
  std::thread flusher_;
};

}  // namespace zelmor
