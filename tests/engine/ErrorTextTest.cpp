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
      {fs::kNameRefused, "the destination's file system does not accept this name"},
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

// The names that FAT, exFAT and NTFS as Windows uses it refuse, which turn a system's
// vague reason (EINVAL, ENOENT) into the name's own; everything else is a fine name.
TEST(ErrorText, NamesWindowsFileSystemsRefuse) {
  for (const char* name : {"a:b.jpg", "what?.jpg", "star*.jpg", "q\"uote.jpg", "<a>.jpg", "pipe|.jpg", "back\\slash.jpg",
                           "tab\t.jpg", "dot.", "space ", "CON", "con.jpg", "Nul.txt", "COM1.jpg", "lpt9", "AUX .jpg"}) {
    EXPECT_TRUE(fs::NameWindowsRefuses(name)) << name;
  }
  for (const char* name : {"IMG_0001.JPG", ".hidden", "console.jpg", "COM0.jpg", "COM10.jpg", "a.b.c", "日本語.jpg",
                           "CONx.jpg", " lead.jpg", "LPT"}) {
    EXPECT_FALSE(fs::NameWindowsRefuses(name)) << name;
  }
}

}  // namespace
}  // namespace zelmor
