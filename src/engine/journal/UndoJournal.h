#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunOutcome.h"
#include "engine/fs/FileSystem.h"
#include "engine/journal/Journal.h"

namespace zelmor {

// The reason an undo leaves a file that is not as the run left it: a copy changed since
// the run, or another file under the name a moved file was given.
#ifdef ESTALE
inline constexpr int kChangedSinceRun = ESTALE;
#else
inline constexpr int kChangedSinceRun = 0x10005;  // a system without ESTALE
#endif
// The reason an undo leaves a copy whose source is not where it was: the copy may be the
// only one there is now.
inline constexpr int kSourceNotThere = 0x10007;
// The reason an undo leaves a copy whose source's name leads to another file now, or to
// the same file changed since (another card in the reader, a photo edited in place): the
// copy may be the only one of what was copied.
inline constexpr int kSourceNotCopied = 0x10008;
// The reason an undo leaves a file that the layer could not identify (no size, no
// number), or whose source it could not: nothing then proves its bytes exist elsewhere.
inline constexpr int kIdentityUnknown = 0x10009;

// Why an undo left something, in words: its own reasons say that it was left as it is
// (the action tells why); any other is the file-system layer's or the system's, never a
// bare number.
std::string UndoLeftReason(int error);

struct UndoOutcome {
  std::uint64_t restored = 0;            // files moved back to where they were
  std::uint64_t copiesDeleted = 0;       // copies removed
  std::uint64_t foldersRemoved = 0;      // folders the run made, removed again
  std::uint64_t foldersMade = 0;         // folders the run removed, made again
  std::uint64_t temporariesRemoved = 0;  // unfinished copies a killed run left
  std::vector<RunFailure> left;          // what was left, and why
  // The journal is of the older form and its run was cut short: it may lack the record
  // of the last change.
  bool mayBeIncomplete = false;
};

// Reverses a run's records, newest first, through `fs`. Each record is judged by what is
// on the disk now, so that the change a killed run was making is undone exactly when it
// happened: a file goes back only when the file the run put there is still there and its
// old place is free; a copy is deleted only while its source is there and it is as the
// run made it. Nothing is ever replaced; what is left is reported with the reason.
UndoOutcome UndoJournal(const JournalContents& journal, fs::FileSystem& fs);

// Removes the unfinished copies that the run of `journal` may have left, where its
// records say they may be, and the names it reserved and never filled. Returns how many
// went.
std::uint64_t RemoveTemporaries(const JournalContents& journal, fs::FileSystem& fs);

// An undo of the run whose journal is at a path, as the command line and the windows
// make it.
struct UndoRunResult {
  enum class Start { Done, NotAJournal, UndoneAlready, InUse, BeingUndone };
  Start start = Start::Done;
  UndoOutcome outcome;
  bool marked = false;  // the journal is marked undone
  int markError = 0;    // why the journal could not be marked undone, or 0
};
// Reads the journal, refuses one that was undone already, whose run is still going, or
// that another undo holds (BeingUndone: one undo of a run at a time),
// undoes its run through `fs` and, when `mark` and nothing was left, marks the journal
// undone so that the run is never undone twice. A journal with something left stays
// open to another undo, which finds what was put back already and leaves it.
UndoRunResult UndoRun(const std::string& path, fs::FileSystem& fs, bool mark);

}  // namespace zelmor
