#include <gtest/gtest.h>

#include <cerrno>

#include "engine/fs/FileSystem.h"

namespace zelmor {
namespace {

// Every reason the file-system layers give for a failed file reads as words on every
// system, never as an unknown error or a bare number.
TEST(ErrorText, EveryReasonTheLayersGiveHasWords) {
  const struct {
    int error;
    const char* own;  // the whole text, where it is this program's own
  } cases[] = {
      {ENOENT, nullptr},       {EEXIST, nullptr},   {EACCES, nullptr},  {EPERM, nullptr},
      {EBUSY, nullptr},        {ENOTEMPTY, nullptr}, {EXDEV, nullptr},  {ENOSPC, nullptr},
      {ENAMETOOLONG, nullptr}, {ENOTDIR, nullptr},  {EISDIR, nullptr},  {EINVAL, nullptr},
      {EROFS, nullptr},        {EIO, nullptr},      {EBADF, nullptr},   {ENOMEM, nullptr},
      {EMFILE, nullptr},       {ELOOP, nullptr},    {ENOTSUP, nullptr}, {EOPNOTSUPP, nullptr},
      {fs::kChangedWhileCopied, "changed while it was being copied"},
      {fs::kChangedSinceCopied, "changed since it was copied"},
      {fs::kCopyDiffers, "the copy read back differs from its source"},
      {fs::kNoTemporaryName, "no free hidden name for the copy in the destination folder"},
      {ECANCELED, nullptr},
      {fs::kChangedSinceCopied | fs::kCopyKept, "changed since it was copied; source kept beside its copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string text = fs::ErrorText(c.error);
    if (c.own != nullptr) {
      EXPECT_EQ(text, c.own);
    }
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::to_string(c.error)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zelmor
