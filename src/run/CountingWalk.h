#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunOutcome.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// What a count of a run's files needs to know of the run: where it looks, what it takes.
struct CountScope {
  std::vector<std::string> folders;  // the checked folders of the list, in list order
  std::string extList;               // the extensions the run takes
  std::string destination;           // never counted inside (the run never walks it); empty when renaming in place
  bool dated = false;                // a date bound is on: the count is an upper bound
  bool sizes = false;                // the run copies: the files' sizes are added up too
  bool companions = false;           // a taken file's companions go with it and count too
};

// What a count found: the files, and their data when sizes were asked for.
struct CountedFiles {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const CountedFiles&) const = default;
};

// Counts the files of `scope` that a run takes by their names, through `fs`: it opens and
// lists folders only, and never reads a file; only for `sizes` does it ask each counted
// file's size. Folders are passed over as the walk passes them: links below a listed
// folder, the destination, a folder reached twice. Returns nothing when `stop` said so
// before the count was whole.
std::optional<CountedFiles> CountFiles(fs::FileSystem& fs, const CountScope& scope, const std::function<bool()>& stop);

// A count of a run's files on a thread of its own, alongside the run, with a file system
// of its own so that the run's is never shared. Once whole, it is put into `progress`.
// Ends early when the run is asked to stop (`runState` below zero) or Stop() is called.
class CountingWalk {
 public:
  CountingWalk(CountScope scope, const std::atomic<std::int32_t>& runState, RunProgress& progress);
  ~CountingWalk();
  CountingWalk(const CountingWalk&) = delete;
  CountingWalk& operator=(const CountingWalk&) = delete;

  // The count is of no use any more: it ends at its next folder.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  void Join();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zelmor
