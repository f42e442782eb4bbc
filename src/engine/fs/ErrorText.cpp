#include <string>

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
    default: text = platform::ErrorMessage(error & ~kCopyKept); break;
  }
  if (kept) text += "; source kept beside its copy";
  return text;
}

}  // namespace zelmor::fs
