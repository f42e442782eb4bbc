#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/fs/FileSystem.h"

namespace zelmor {

// Reads the entries of the folder the walk enters next and puts them in walk order, on a
// thread of its own, while the walk acts on the entries of the folder it is in. The walk
// opens the folder itself, on its own thread; only the reading and the sorting happen
// here, one folder at a time.
class ListAhead {
 public:
  explicit ListAhead(fs::FileSystem& fs);
  ~ListAhead();
  ListAhead(const ListAhead&) = delete;
  ListAhead& operator=(const ListAhead&) = delete;

  // Begins reading the open folder `dir`. The folder begun before must have been taken.
  void Begin(fs::Dir dir);
  // The entries of the folder begun last, in walk order, once read; returns the error of
  // reading it. When the thread has not started on it yet, the caller reads it itself
  // rather than wait. After this the folder may be closed.
  int Take(std::vector<fs::Entry>& entries);

 private:
  void Work();
  // Reads `dir` whole, sorted; unlocked.
  int Read(fs::Dir dir, std::vector<fs::Entry>& entries);

  fs::FileSystem& fs_;
  std::mutex mutex_;
  std::condition_variable begun_;  // a folder was begun, or stop
  std::condition_variable read_;   // the folder begun last is read
  fs::Dir dir_ = fs::kNoDir;       // the folder begun and not yet taken up by the thread
  bool reading_ = false;           // the thread reads the folder begun last
  bool stopping_ = false;
  int error_ = 0;
  std::vector<fs::Entry> entries_;
  std::thread thread_;  // started with the first folder begun
};

}  // namespace zelmor
