#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelmor {

// The journals of one settings file's runs. Settings files in one folder share that
// folder's journal folder; each journal names its settings file in its head, and the runs
// of one settings file are the journals that name it. A journal that names none was
// written before journals named their settings file, when every settings file of the
// folder took the folder's journals for its own: it still counts as a run of each of
// them, so that the last run made before an upgrade can be undone.
struct RunJournals {
  RunJournals() = default;
  // Every journal of `folder`, whichever settings file it names.
  RunJournals(std::string journalFolder) : folder(std::move(journalFolder)) {}  // NOLINT: a folder alone is every run's
  RunJournals(std::string journalFolder, std::string settingsFileName)
      : folder(std::move(journalFolder)), settingsFile(std::move(settingsFileName)) {}

  std::string folder;        // empty: runs keep no journal
  std::string settingsFile;  // the settings file's name; empty: every journal of the folder
  // The runs store their next serial in the settings file once they end (the windows'
  // always do; zelmor-run's unless its options are for one run only).
  bool storesNextSerial = false;
  // A run whose journal cannot be made goes on without one, and so cannot be undone: only
  // when the user asked for it. Otherwise it is refused before it changes anything.
  bool mayRunWithoutJournal = false;

  // Whether a journal whose head names `named` (empty: none) is a run of these.
  bool Holds(const std::string& named) const;
};

// These runs' journals, oldest first; the journals of other settings files are passed over.
std::vector<std::string> ListJournals(const RunJournals& journals);

// The newest of these runs that has not been undone; empty when there is none. A journal
// that cannot be read as one (its run was killed before its head was written) is passed
// over: it recorded no change.
std::string NewestUndoableJournal(const RunJournals& journals);

}  // namespace zelmor
