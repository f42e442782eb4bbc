#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunOutcome.h"
#include "engine/fs/FileSystem.h"
#include "engine/journal/Journal.h"

namespace zelmor {

// The reason an undo leaves a copy that changed since the run.
#ifdef ESTALE
inline constexpr int kChangedSinceRun = ESTALE;
#else
inline constexpr int kChangedSinceRun = 0x10005;  // a system without ESTALE
#endif

struct UndoOutcome {
  std::uint64_t restored = 0;        // files moved back to where they were
  std::uint64_t copiesDeleted = 0;   // copies removed
  std::uint64_t foldersRemoved = 0;  // folders the run made, removed again
  std::uint64_t foldersMade = 0;     // folders the run removed, made again
  std::vector<RunFailure> left;      // what was left, and why
};

// Reverses a run's records, newest first, through `fs` (absolute paths). Nothing is ever
// replaced: a file whose old place is taken, or a copy changed since the run, is left and
// reported, and the rest goes on.
UndoOutcome UndoJournal(const JournalContents& journal, fs::FileSystem& fs);

// An undo of the run whose journal is at a path, as the command line and the windows
// make it.
struct UndoRunResult {
  enum class Start { Done, NotAJournal, UndoneAlready };
  Start start = Start::Done;
  UndoOutcome outcome;
  int markError = 0;  // why the journal could not be marked undone, or 0
};
// Reads the journal, refuses one that was undone already, undoes its run through `fs`
// and, when `mark`, marks the journal undone so that the run is never undone twice.
UndoRunResult UndoRun(const std::string& path, fs::FileSystem& fs, bool mark);

// The newest journal in `folder` whose run has not been undone; empty when there is none.
std::string NewestUndoableJournal(const std::string& folder);

}  // namespace zelmor
