#include "model/RunsAtStart.h"

#include "engine/journal/Journal.h"
#include "settings/SettingsFile.h"

namespace zelmor {

namespace {

// The numbering goes on after the serials `run` gave, unless the stored serial has moved
// on since; false when the serial had to be stored and could not be.
bool ContinueSerialAfter(RunsAtStart& caller, const CutRun& run, bool ended) {
  const std::int32_t stored = caller.StoredSerial();
  return SerialAfterCutRun(run, stored) == stored || caller.StoreSerialAfter(run, ended);
}

}  // namespace

void LookAfterRunsAtStart(const std::string& settingsPath, const RunJournals& journals, fs::FileSystem& fs,
                          RunsAtStart& caller, bool changeNothing) {
  if (!changeNothing) {
    RemoveUnfinishedSaves(settingsPath);
    // Until the mark, the next start takes the serial for one that may not have been stored.
    for (const CutRun& run : FindSerialsNotStored(journals)) {
      if (!ContinueSerialAfter(caller, run, true)) continue;
      if (const int err = MarkSerialStored(run.journal)) caller.MarkFailed(run, err);
    }
  }
  for (const CutRun& run : FindCutRuns(journals)) {
    const CutRunChoice choice = caller.Decide(run);
    if (changeNothing) continue;
    // Serials the cut run gave are not given again, whether its files go back or stay.
    ContinueSerialAfter(caller, run, false);
    RemoveCutRunLeftovers(run.journal, fs);
    switch (choice) {
      case CutRunChoice::Undo: caller.Undo(run); break;
      case CutRunChoice::Keep: caller.Kept(run, KeepCutRun(run.journal, fs)); break;
      case CutRunChoice::Leave: break;
    }
  }
}

}  // namespace zelmor
