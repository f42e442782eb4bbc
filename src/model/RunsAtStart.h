#pragma once

// How the windows and zelmor-run use it: at their start, before any run, each calls
// LookAfterRunsAtStart with what it does with each finding: a window asks the user and
// says what was done in boxes, the runner prints and leaves the choice to its options.

#include <cstdint>
#include <string>

#include "engine/fs/FileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/RunJournals.h"

namespace zelmor {

// What becomes of a run found cut short.
enum class CutRunChoice {
  Undo,   // its files go back
  Keep,   // what it did stays, and it is not asked about again
  Leave,  // asked about again at the next start
};

// What a caller does with the runs found at its start.
class RunsAtStart {
 public:
  virtual ~RunsAtStart() = default;

  // The next serial as the settings file holds it now.
  virtual std::int32_t StoredSerial() = 0;
  // Stores the next serial carried on after `run` (SerialAfterCutRun of the one stored);
  // `ended`: the run ended, but was stopped before it stored its serial. False when it
  // could not be stored.
  virtual bool StoreSerialAfter(const CutRun& run, bool ended) = 0;
  // The journal of a run whose serial is now stored could not be marked so.
  virtual void MarkFailed(const CutRun& run, int error) = 0;
  // A run cut short: says it, and what becomes of it.
  virtual CutRunChoice Decide(const CutRun& run) = 0;
  // Undoes `run` and says what was done.
  virtual void Undo(const CutRun& run) = 0;
  // `run` is kept (error 0), or could not be marked as kept.
  virtual void Kept(const CutRun& run, int error) = 0;
};

// Sees to what runs of these settings left behind at a start: a settings file's save
// stopped before its rename loses its temporary; every run that ended but did not store
// its next serial has the numbering go on after it; every run cut short is decided on,
// the numbering goes on after it, the unfinished copies and reserved names it left go
// (whatever is decided: they are nothing the user keeps, nor anything its undo needs),
// and it is undone or kept as decided. `changeNothing` (a dry run): runs cut short are
// only said, and nothing is changed.
void LookAfterRunsAtStart(const std::string& settingsPath, const RunJournals& journals, fs::FileSystem& fs,
                          RunsAtStart& caller, bool changeNothing = false);

}  // namespace zelmor
