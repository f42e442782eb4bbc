#include "engine/journal/JournalRetention.h"

#include <algorithm>
#include <cerrno>
#include <optional>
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

// The text of the head line `key` ("key\tvalue") among the first lines of `head`; none
// when there is no such line, or it was cut by the end of what was read or by a kill.
std::optional<std::string> HeadLine(std::string_view head, std::string_view key) {
  const std::string start = "\n" + std::string(key);
  for (auto at = head.find(start); at != std::string_view::npos; at = head.find(start, at + 1)) {
    const auto rest = at + start.size();
    if (rest >= head.size() || (head[rest] != '\t' && head[rest] != '\n')) continue;
    const auto end = head.find('\n', rest);
    if (end == std::string_view::npos) return std::nullopt;
    return head[rest] == '\n' ? std::string() : UnescapeField(std::string(head.substr(rest + 1, end - rest - 1)));
  }
  return std::nullopt;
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
  const std::string_view written = std::string_view(head).substr(0, head.find('\0'));
  status.settingsFile = HeadLine(written, kSettingsFileLine).value_or(std::string());
  status.storesNextSerial = HeadLine(written, kStoresSerialLine).has_value();
  // A run still writing, or killed, leaves its mapped room of NUL bytes at the end; a
  // completed or undone journal ends with a whole last line.
  if (tail.empty() || tail.back() != '\n') return status;
  // The last lines, newest first, without the empty ones a mark may leave before it.
  std::vector<std::string_view> lines;
  std::string_view rest(tail.data(), tail.size() - 1);
  while (lines.size() < 3) {
    const auto start = rest.rfind('\n');
    const std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    if (!line.empty()) lines.push_back(line);
    if (start == std::string_view::npos) break;
    rest = rest.substr(0, start);
  }
  const auto isMark = [](std::string_view line, std::string_view word) {
    return line.size() > word.size() && line.substr(0, word.size()) == word && line[word.size()] == '\t';
  };
  if (lines.empty()) return status;
  // The mark that the serial was stored follows the end, and an undo's mark may follow it.
  std::size_t last = 0;
  status.undone = isMark(lines[0], "undone");
  status.kept = isMark(lines[0], "kept");
  if (status.undone && lines.size() > 1) last = 1;
  if (isMark(lines[last], kSerialStoredMark)) {
    status.serialStored = true;
    ++last;
  }
  status.ended = last < lines.size() && lines[last] == "end";
  status.complete = status.ended && !status.undone;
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
