#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zelmor {

// One thing a run could not do: which path, what it tried, and the system's error number.
struct RunFailure {
  std::string path;
  std::string action;
  int error = 0;
};

// What a run did. Written by the walking thread only; read once the run has ended.
struct RunOutcome {
  std::uint64_t taken = 0;
  std::uint64_t moved = 0;
  std::uint64_t copied = 0;
  std::uint64_t renamed = 0;
  std::uint64_t foldersRemoved = 0;
  std::vector<RunFailure> failures;
};

// Counters that another thread may read while the run goes on.
struct RunProgress {
  std::atomic<std::uint64_t> taken{0};
};

}  // namespace zelmor
