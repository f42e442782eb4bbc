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
// The head's first lines, the settings file's name among them (escaped, a name of up to
// 255 bytes takes at most four times as many).
constexpr std::size_t kHead = 2048;

// The settings file named by a head line among the first lines of `head`.
std::string SettingsFileOfHead(std::string_view head) {
  const std::string key = "\n" + std::string(kSettingsFileLine) + "\t";
  const auto at = head.find(key);
  if (at == std::string_view::npos) return {};
  const auto start = at + key.size();
  const auto end = head.find('\n', start);
  // A line cut by the end of what was read, or by a kill, names nothing for sure.
  if (end == std::string_view::npos) return {};
  return UnescapeField(std::string(head.substr(start, end - start)));
}

}  // namespace

JournalStatus ReadJournalStatus(const std::string& path) {
  JournalStatus status;
  std::string head;
  std::string tail;
  std::uint64_t size = 0;
  const bool read = platform::ReadFileEnds(path, kHead, kTail, head, tail, size) == 0;
  const auto firstEnd = head.find('\n');
  if (!read || firstEnd == std::string::npos || !IsJournalMagic(std::string_view(head).substr(0, firstEnd))) return status;
  status.journal = true;
  status.size = size;
  // Where a killed run's room of NUL bytes begins, the head ends.
  status.settingsFile = SettingsFileOfHead(std::string_view(head).substr(0, head.find('\0')));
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

PruneOutcome PruneJournals(const RunJournals& of, std::size_t keep) {
  PruneOutcome outcome;
  std::vector<std::string> paths = ListJournals(of.folder);
  std::reverse(paths.begin(), paths.end());  // newest first
  std::size_t journals = 0;
  for (const std::string& path : paths) {
    const JournalStatus status = ReadJournalStatus(path);
    if (!status.journal || !of.Holds(status.settingsFile)) continue;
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
