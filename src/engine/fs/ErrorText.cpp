#include <string>
#include <string_view>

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
    default: text = platform::ErrorMessage(error & ~kCopyKept); break;
  }
  if (kept) text += "; source kept beside its copy";
  return text;
}

std::string TemporaryName(std::uint64_t process, unsigned counter) {
  return ".zelmor-" + std::to_string(process) + "-" + std::to_string(counter) + ".part";
}

bool IsTemporaryOf(const std::string& name, std::uint64_t process) {
  const std::string head = ".zelmor-" + std::to_string(process) + "-";
  constexpr std::string_view kTail = ".part";
  if (name.size() <= head.size() + kTail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return false;
  }
  for (std::size_t i = head.size(); i < name.size() - kTail.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace zelmor::fs
