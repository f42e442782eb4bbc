/*
 * Passes one folder at a time to a worker thread through `dir_`: whichever of `Work` and `Take`
 * first swaps it for kNoDir does the reading. The worker's results come back in `entries_` and
 * `error_`. `mutex_` guards this shared state but is released while a folder is read. There is a
 * single slot, so each Begin needs its Take before the next.
 */
#include "engine/ListAhead.h"

#include <utility>

#include "engine/FolderWalk.h"

namespace zelmor {

ListAhead::ListAhead(fs::FileSystem& fs) : fs_(fs) {}

ListAhead::~ListAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  begun_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ListAhead::Begin(fs::Dir dir) {
  {
    std::lock_guard lock(mutex_);
    dir_ = dir;
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Work(); });
  } else {
    begun_.notify_one();
  }
}

int ListAhead::Take(std::vector<fs::Entry>& entries) {
  std::unique_lock lock(mutex_);
  if (dir_ != fs::kNoDir) {
    // Not started: read here, as waiting for a thread that is not running costs more.
    const fs::Dir dir = std::exchange(dir_, fs::kNoDir);
    lock.unlock();
    return Read(dir, entries);
  }
  // `Work` sets `reading_` under the same lock that clears `dir_`, so false here means the results
  // are stored, not that reading has yet to start.
  read_.wait(lock, [this] { return !reading_; });
  entries = std::move(entries_);
  entries_.clear();
  return error_;
}

int ListAhead::Read(fs::Dir dir, std::vector<fs::Entry>& entries) {
  const int err = fs_.ListFolder(dir, entries);
  if (err == 0) {
    SortEntries(entries);
  } else {
    entries.clear();
  }
  return err;
}

void ListAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    begun_.wait(lock, [this] { return stopping_ || dir_ != fs::kNoDir; });
    if (stopping_) return;
    const fs::Dir dir = std::exchange(dir_, fs::kNoDir);
    reading_ = true;
    lock.unlock();
    std::vector<fs::Entry> entries;
    const int err = Read(dir, entries);
    lock.lock();
    entries_ = std::move(entries);
    error_ = err;
    reading_ = false;
    read_.notify_one();
  }
}

}  // namespace zelmor
