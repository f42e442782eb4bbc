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

// The action of a failure that names a file which stayed only because another of its
// group (engine/Companions.h) failed: followed by that file's name.
inline constexpr const char* kLeftWithGroup = "stayed with its group: ";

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

// A file left where it is because the destination holds one of the same bytes, its twin.
struct AlreadyThere {
  std::string path;
  std::string twin;
};

// What became of a file the walk came to.
enum class FileFate : std::uint8_t {
  Taken,         // moved, copied or renamed, as the run asked
  Left,          // left where it is, for `LeftWhy`
  AlreadyThere,  // left, as the destination holds its twin
  Failed,        // what the run tried on it did not come about (or only in part)
  NotReached,    // a stop came while it was in hand: it is where it was
};

// Why a file was left where it is.
enum class LeftWhy : std::uint8_t { None, BeforeRange, AfterRange, Extension, Link };

// One file the walk came to, as the lists of the plan and of the report show it.
struct FileRow {
  std::string path;
  // Taken: where it went (or, in a plan, would go); AlreadyThere: its twin; Failed: where
  // it went all the same when a part of its operation failed (a copy whose source stayed).
  std::string to;
  FileFate fate = FileFate::Taken;
  LeftWhy why = LeftWhy::None;
  std::string action;  // Failed: what was tried
  int error = 0;       // Failed: why it failed
  bool dated = false;  // the run read its date (date bounds, capture order, folders by date)
  FileDate date;
};

// What a run did. Written by the walking thread only; read once the run has ended.
struct RunOutcome {
  std::uint64_t taken = 0;
  std::uint64_t moved = 0;
  // Copies whose source stays: a copy asked for, or one whose source could not go.
  std::uint64_t copied = 0;
  // Copies made into the destination whose sources were then deleted (copy then delete).
  std::uint64_t copiedAndDeleted = 0;
  std::uint64_t renamed = 0;
  std::uint64_t foldersRemoved = 0;
  // Files that went with a taken file as its companions (engine/Companions.h), also
  // counted among the files moved, copied or renamed.
  std::uint64_t companions = 0;
  // Folders of the list that were checked, and so walked (or passed over as walked
  // already): none means the list gave the run nothing to do.
  std::uint64_t listedWalked = 0;
  LeftCounts left;
  // Files of a taken kind that a stop left where they were before the run came to them,
  // or while their copy was being written.
  std::uint64_t notReached = 0;
  std::vector<RunFailure> failures;
  // Files with no capture date of their own, judged, ordered or placed by their creation
  // time instead, in walk order: whenever capture dates were read, for any purpose.
  std::vector<std::string> fellBack;
  // Files whose metadata could not be read at all (its reading crashed or overran its
  // time), in walk order: "no capture date (unreadable)". Whenever a date was read.
  std::vector<std::string> unreadable;
  // Files whose bytes the destination already held, in the order they were met.
  std::vector<AlreadyThere> alreadyThere;
  // Files that could not be read to tell whether the destination holds them; each source
  // was gathered as usual.
  std::vector<RunFailure> notCompared;
  // Every file the walk came to and what became of it, in the order they were met; a
  // failure that names a folder stands here too.
  std::vector<FileRow> files;
};

// How far the files a run will take are known.
enum class TotalKind : int {
  Unknown,  // not yet counted
  Exact,    // every file counted will be taken, as far as the disk stays as it was
  About,    // at most this many: a date bound may still leave some of them
};

// Counters that another thread may read while the run goes on. The walk adds to them as
// it goes and never waits for a reader: the windows and the runner poll them.
struct RunProgress {
  std::atomic<std::uint64_t> taken{0};        // files handed to their operation, done or failed
  std::atomic<std::uint64_t> failed{0};       // what the run could not do, as its report lists it
  std::atomic<std::uint64_t> left{0};         // files met and left where they are
  std::atomic<std::uint64_t> bytesCopied{0};  // the data of the copies made so far
  // The files the run will take, once known (`totalKind` says how well).
  std::atomic<std::uint64_t> total{0};
  // The data of those files, for a run that copies them; 0 when not counted.
  std::atomic<std::uint64_t> totalBytes{0};
  std::atomic<TotalKind> totalKind{TotalKind::Unknown};

  void Reset() {
    taken.store(0);
    failed.store(0);
    left.store(0);
    bytesCopied.store(0);
    total.store(0);
    totalBytes.store(0);
    totalKind.store(TotalKind::Unknown);
  }
};

}  // namespace zelmor
