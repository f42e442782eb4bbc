#include "engine/journal/JournalRetention.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "engine/journal/Journal.h"
#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// The last line is "end" or an undo mark, both short; a longer one is neither.
constexpr std::size_t kTail = 4096;

}  // namespace

JournalStatus ReadJournalStatus(const std::string& path) {
  JournalStatus status;
  std::string head;
  std::string tail;
  std::uint64_t size = 0;
  const bool read = platform::ReadFileEnds(path, kJournalMagic.size() + 1, kTail, head, tail, size) == 0 &&
                    size > kJournalMagic.size();
  if (!read || head.back() != '\n' || !IsJournalMagic(std::string_view(head).substr(0, head.size() - 1))) return status;
  status.journal = true;
  status.size = size;
  // A run still writing, or killed, leaves its mapped room of NUL bytes at the end; a
  // completed or undone journal ends with a whole last line.
  if (tail.empty() || tail.back() != '\n') return status;
  tail.pop_back();
  const auto start = tail.rfind('\n');
  const std::string_view last = start == std::string::npos ? std::string_view(tail) : std::string_view(tail).substr(start + 1);
  status.complete = last == "end";
  status.undone = last.substr(0, 7) == "undone\t";
  status.kept = last.substr(0, 5) == "kept\t";
  return status;
}

bool MayBeRemoved(const JournalStatus& status) {
  return status.journal && (status.complete || status.undone || status.kept);
}

PruneOutcome PruneJournals(const std::string& folder, std::size_t keep) {
  PruneOutcome outcome;
  std::vector<std::string> paths = ListJournals(folder);
  std::reverse(paths.begin(), paths.end());  // newest first
  std::size_t journals = 0;
  for (const std::string& path : paths) {
    const JournalStatus status = ReadJournalStatus(path);
    if (!status.journal) continue;
    ++journals;
    if (journals <= keep) {
      ++outcome.kept;
    } else if (!MayBeRemoved(status)) {
      ++outcome.kept;
      ++outcome.cutShort;
    } else if (const int err = platform::RemoveFile(path); err == 0) {
      outcome.removed.push_back(path);
    } else {
      outcome.failed.emplace_back(path, err);
      ++outcome.kept;
    }
  }
  return outcome;
}

}  // namespace zelmor
