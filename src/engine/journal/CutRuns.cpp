/*
 * Scans a folder of run journals for runs that were cut short, and for ended runs whose next
 * serial number was not stored. Both searches filter on the brief status first, then read the
 * journal's index and test again before summing the run up as a CutRun. The caller passes that
 * summary to SerialAfterCutRun, or its journal path to the functions that remove leftover
 * temporaries or mark the run kept.
 */
#include "engine/journal/CutRuns.h"

#include "engine/journal/Journal.h"
#include "engine/journal/JournalRetention.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/RecordFile.h"

namespace zelmor {

namespace {

// What the run of a journal did, counted from its records.
CutRun RunOfJournal(const std::string& path, const JournalContents& journal) {
  CutRun run;
  run.journal = path;
  run.started = journal.head.started;
  run.destination = journal.head.destination;
  run.firstSerial = journal.head.settings.nInit;
  run.nextSerial = journal.NextSerial();
  for (std::size_t i = 0; i < journal.RecordCount(); ++i) {
    // A failed record counts for nothing, so the totals cover only steps not marked as failed.
    if (journal.FailedAt(i)) continue;
    switch (journal.KindOf(i)) {
      case JournalRecord::Kind::Move: ++run.moved; break;
      case JournalRecord::Kind::Copy: ++run.copied; break;
      case JournalRecord::Kind::Delete: ++run.deleted; break;
      case JournalRecord::Kind::MakeFolder: ++run.foldersMade; break;
      case JournalRecord::Kind::RemoveFolder: ++run.foldersRemoved; break;
      case JournalRecord::Kind::Temporaries:
      case JournalRecord::Kind::Undone: break;
    }
  }
  return run;
}

}  // namespace

std::vector<CutRun> FindCutRuns(const RunJournals& journals) {
  std::vector<CutRun> runs;
  for (const std::string& path : ListJournals(journals.folder)) {
    // The first and last lines tell most journals apart without reading them whole.
    const JournalStatus status = ReadJournalStatus(path);
    if (!status.journal || status.complete || status.undone || status.kept || !journals.Holds(status.settingsFile)) continue;
    JournalContents journal;
    if (!ReadJournalIndex(path, journal) || journal.complete || journal.undone || journal.kept) continue;
    // An unfinished journal may belong to a run still at work; listing it would let that run's
    // temporaries be removed under it.
    if (JournalBeingWritten(path, journal.head.process)) continue;
    runs.push_back(RunOfJournal(path, journal));
  }
  return runs;
}

std::vector<CutRun> FindSerialsNotStored(const RunJournals& journals) {
  std::vector<CutRun> runs;
  for (const std::string& path : ListJournals(journals.folder)) {
    const JournalStatus status = ReadJournalStatus(path);
    if (!status.journal || !status.ended || !status.storesNextSerial || status.serialStored) continue;
    // Only a journal that names this settings file says it was to store the serial there.
    if (status.settingsFile.empty() || !journals.Holds(status.settingsFile)) continue;
    JournalContents journal;
    if (!ReadJournalIndex(path, journal) || journal.serialStored) continue;
    runs.push_back(RunOfJournal(path, journal));
  }
  return runs;
}

std::int32_t SerialAfterCutRun(const CutRun& run, std::int32_t stored) {
  // The serial advances only if the stored one is still where the run began. With firstSerial 10
  // and nextSerial 14, a stored 10 becomes 14, while a stored 12 stays 12; a second call with 14
  // changes nothing.
  if (run.nextSerial < 0 || stored != run.firstSerial) return stored;
  // Serials are stored as the settings file holds them: 32 bits, wrapping as a typed one.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(run.nextSerial));
}

std::uint64_t RemoveCutRunLeftovers(const std::string& journal, fs::FileSystem& fs) {
  JournalContents contents;
  // An unreadable journal also gives 0, the same as finding nothing to remove.
  if (!ReadJournalIndex(journal, contents)) return 0;
  return RemoveTemporaries(contents, fs);
}

int KeepCutRun(const std::string& journal, fs::FileSystem& fs) {
  JournalContents contents;
  if (!ReadJournalIndex(journal, contents)) return EINVAL;
  // Temporaries go before the mark, because FindCutRuns passes over a kept journal and would not
  // offer this run again. The number removed does not affect the result.
  RemoveTemporaries(contents, fs);
  return MarkKept(journal);
}

}  // namespace zelmor
