#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/journal/RunJournals.h"

namespace zelmor {

// A run that was cut short (its process killed, its machine stopped) and whose journal
// the user has neither undone nor chosen to keep. What it did is counted from its
// records; its last change may or may not have been made.
struct CutRun {
  std::string journal;  // the journal's path
  std::string started;  // UTC, as written
  std::string destination;
  std::uint64_t moved = 0;
  std::uint64_t copied = 0;
  std::uint64_t deleted = 0;
  std::uint64_t foldersMade = 0;
  std::uint64_t foldersRemoved = 0;
  std::int32_t firstSerial = 0;  // the next serial the run started from
  std::int64_t nextSerial = -1;  // the serial after the last one it gave; -1: none given
};

// The cut runs among these journals, oldest first. A journal whose run is still writing it
// (another window, another runner) is none.
std::vector<CutRun> FindCutRuns(const RunJournals& journals);

// The runs among these journals that reached their end and were to store their next
// serial in the settings file, but bear no mark that they did: the program was stopped
// (killed, its machine down) between the end of the walk and the settings file's
// replacement. Oldest first. Once the serial is seen to, MarkSerialStored settles each.
std::vector<CutRun> FindSerialsNotStored(const RunJournals& journals);

// The next serial to store after a cut run (or one whose serial was not stored), given the
// one stored now: the run stored nothing when it was cut, so a stored serial still at the
// run's start goes on after the last serial the run gave. One changed since (by the user,
// or a later run) stays.
std::int32_t SerialAfterCutRun(const CutRun& run, std::int32_t stored);

// Keeps what a cut run did: removes the unfinished copies it may have left and marks its
// journal so that it is not asked about again (it can still be undone). Returns 0, or why
// the journal could not be marked.
int KeepCutRun(const std::string& journal, fs::FileSystem& fs);

// Removes the unfinished copies and the reserved, never filled names that a cut run left,
// as the next run begins: nothing the user keeps, and nothing the run's undo would need.
// Returns how many went.
std::uint64_t RemoveCutRunLeftovers(const std::string& journal, fs::FileSystem& fs);

}  // namespace zelmor
