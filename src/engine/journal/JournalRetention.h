#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/journal/RunJournals.h"

namespace zelmor {

// How many journals each real run leaves in its journal folder.
inline constexpr std::size_t kJournalsKept = 50;

// What a journal file's first and last lines say, read without reading it whole.
struct JournalStatus {
  bool journal = false;   // a regular file that starts as a journal does
  bool complete = false;  // its run reached its end, and it is not undone
  bool ended = false;     // its run reached its end, undone since or not
  bool undone = false;    // it has been undone
  bool kept = false;      // cut short, and the user chose to keep what it did
  std::uint64_t size = 0;
  std::string settingsFile;  // the settings file its head names; empty: none named
  bool storesNextSerial = false;  // its run was to store its next serial in that settings file
  bool serialStored = false;      // and the mark that it did follows the journal's end
};
JournalStatus ReadJournalStatus(const std::string& path);

// Whether a journal may be removed to make room: a run cut short and not undone may still
// be needed to put things right, and a file that is not a journal is none of ours.
bool MayBeRemoved(const JournalStatus& status);

struct PruneOutcome {
  std::vector<std::string> removed;
  std::size_t kept = 0;      // journals left, the ones cut short included
  std::size_t cutShort = 0;  // journals left only because their run was cut short
  std::vector<std::pair<std::string, int>> failed;  // path and errno of a removal that failed
};

// Removes the journals of these runs beyond the newest `keep` that may be removed. The
// journals of other settings files in the same folder are not counted, and stay.
PruneOutcome PruneJournals(const RunJournals& journals, std::size_t keep);

}  // namespace zelmor
