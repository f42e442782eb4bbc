/*
 * Narrows a folder's journals to those of one settings file by reading each one's status, then
 * searches that list for the run to undo.
 */
#include "engine/journal/RunJournals.h"

#include "engine/journal/Journal.h"
#include "engine/journal/JournalRetention.h"
#include "engine/platform/Platform.h"

namespace zelmor {

bool RunJournals::Holds(const std::string& named) const {
  return settingsFile.empty() || named.empty() || platform::SameNameText(named, settingsFile);
}

std::vector<std::string> ListJournals(const RunJournals& journals) {
  // The string argument selects the folder overload; without it, the implicit RunJournals
  // constructor would make this function call itself.
  std::vector<std::string> paths = ListJournals(journals.folder);
  if (journals.settingsFile.empty()) return paths;
  std::erase_if(paths, [&](const std::string& path) {
    const JournalStatus status = ReadJournalStatus(path);
    // A file whose status does not show a journal stays listed, so callers must cope with it.
    return status.journal && !journals.Holds(status.settingsFile);
  });
  return paths;
}

std::string NewestUndoableJournal(const RunJournals& journals) {
  const std::vector<std::string> paths = ListJournals(journals);
  // Oldest first means walking backwards, so indexes are read only until one qualifies.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    JournalContents journal;
    if (ReadJournalIndex(*it, journal) && !journal.undone) return *it;
  }
  return {};
}

}  // namespace zelmor
