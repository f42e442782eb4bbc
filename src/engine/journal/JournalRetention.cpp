#include "engine/journal/JournalRetention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "engine/journal/Journal.h"

namespace zelmor {

namespace {

// The last line is "end" or an undo mark, both short; a longer one is neither.
constexpr std::size_t kTail = 4096;

bool ReadAt(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

JournalStatus ReadJournalStatus(const std::string& path) {
  JournalStatus status;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return status;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) <= kJournalMagic.size()) {
    ::close(fd);
    return status;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::string head(kJournalMagic.size() + 1, '\0');
  const std::size_t tailSize = std::min(size, kTail);
  std::string tail(tailSize, '\0');
  const bool read = ReadAt(fd, head.data(), head.size(), 0) &&
                    ReadAt(fd, tail.data(), tail.size(), static_cast<off_t>(size - tailSize));
  ::close(fd);
  if (!read || head.substr(0, kJournalMagic.size()) != kJournalMagic || head.back() != '\n') return status;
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
  return status;
}

bool MayBeRemoved(const JournalStatus& status) { return status.journal && (status.complete || status.undone); }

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
    } else if (::unlink(path.c_str()) == 0) {
      outcome.removed.push_back(path);
    } else {
      outcome.failed.emplace_back(path, errno);
      ++outcome.kept;
    }
  }
  return outcome;
}

}  // namespace zelmor
