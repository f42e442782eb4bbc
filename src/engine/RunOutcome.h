#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileDate.h"

namespace zelmor {

// One thing a run could not do: which path, what it tried, and the system's error number.
struct RunFailure {
  std::string path;
  std::string action;
  int error = 0;
};

// Why entries the walk met were left where they are, by reason. Only entries the walk
// reached count: those after a stop are not looked at.
struct LeftCounts {
  std::uint64_t beforeRange = 0;  // files created before the lower date bound
  std::uint64_t afterRange = 0;   // files created after the upper date bound
  std::uint64_t extension = 0;    // files whose extension is not in the list
  std::uint64_t link = 0;         // links and special files (never followed, never taken)
  std::uint64_t folder = 0;       // folders passed over: walked already, the destination, unreadable

  std::uint64_t Files() const { return beforeRange + afterRange + extension + link; }
  bool operator==(const LeftCounts&) const = default;
};

// A taken file and the date it was taken by.
struct TakenDate {
  std::string path;
  FileDate date;
};

// What a run did. Written by the walking thread only; read once the run has ended.
struct RunOutcome {
  std::uint64_t taken = 0;
  std::uint64_t moved = 0;
  std::uint64_t copied = 0;
  std::uint64_t renamed = 0;
  std::uint64_t foldersRemoved = 0;
  // Folders of the list that were checked, and so walked (or passed over as walked
  // already): none means the list gave the run nothing to do.
  std::uint64_t listedWalked = 0;
  LeftCounts left;
  std::vector<RunFailure> failures;
  // Files with no capture date of their own, judged by their creation time instead, in
  // walk order. Only when a capture date was asked for and a date bound was on.
  std::vector<std::string> fellBack;
  // The date each taken file was judged by, in walk order; only while a date bound is on.
  std::vector<TakenDate> takenDates;
};

// Counters that another thread may read while the run goes on.
struct RunProgress {
  std::atomic<std::uint64_t> taken{0};
};

}  // namespace zelmor
