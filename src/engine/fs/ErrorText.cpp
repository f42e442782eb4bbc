#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/platform/Platform.h"

namespace zelmor::fs {

std::string ErrorText(int error) {
  const bool kept = (error & kCopyKept) != 0;
  std::string text;
  switch (error & ~kCopyKept) {
    case kChangedWhileCopied: text = "changed while it was being copied"; break;
    case kChangedSinceCopied: text = "changed since it was copied"; break;
    case kCopyDiffers: text = "the copy read back differs from its source"; break;
    case kNotJournaled: text = "not done: the run's journal could not be written"; break;
    case kNoTemporaryName: text = "no free hidden name for the copy in the destination folder"; break;
    case kNameRefused: text = "the destination's file system does not accept this name"; break;
    case kCopyStopped: text = "the run was stopped while the copy was written; its partial copy was removed"; break;
    default: text = platform::ErrorMessage(error & ~kCopyKept); break;
  }
  if (kept) text += "; source kept beside its copy";
  return text;
}

bool NameWindowsRefuses(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos) return true;
  }
  if (name.back() == '.' || name.back() == ' ') return true;
  // A device name, alone or before an extension, in any case.
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

std::string TemporaryName(std::uint64_t process, unsigned counter) {
  return ".zelmor-" + std::to_string(process) + "-" + std::to_string(counter) + ".part";
}

bool TemporaryProcess(const std::string& name, std::uint64_t& process) {
  constexpr std::string_view kHead = ".zelmor-";
  constexpr std::string_view kTail = ".part";
  if (name.size() <= kHead.size() + kTail.size() || name.compare(0, kHead.size(), kHead) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return false;
  }
  const std::string_view middle = std::string_view(name).substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  const std::size_t dash = middle.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digits(middle.substr(0, dash)) || !digits(middle.substr(dash + 1))) return false;
  process = 0;
  for (const char c : middle.substr(0, dash)) process = process * 10 + static_cast<std::uint64_t>(c - '0');
  // The number as TemporaryName writes it, without leading zeros.
  return std::to_string(process) == middle.substr(0, dash);
}

bool IsTemporaryOf(const std::string& name, std::uint64_t process) {
  std::uint64_t of = 0;
  return TemporaryProcess(name, of) && of == process;
}

std::uint64_t RemoveLeftTemporaries(FileSystem& fs, Dir folder) {
  std::vector<Entry> entries;
  if (fs.ListFolder(folder, entries) != 0) return 0;
  const std::uint64_t self = platform::ProcessId();
  std::uint64_t removed = 0;
  for (const Entry& e : entries) {
    std::uint64_t process = 0;
    if (e.kind != EntryKind::File || !TemporaryProcess(e.name, process) || process == self) continue;
    if (fs.DeleteTemporary(folder, e.name) == 0) ++removed;
  }
  return removed;
}

}  // namespace zelmor::fs
