#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <map>

#include "engine/fs/WindowsFileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/platform/WindowsText.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Files = std::vector<std::string>;

class WindowsFileSystemTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root(), true, dir), 0);
    handle = fs::FolderHandle(fs, dir);
  }
  void Append(const std::string& rel, const std::string& text) {
    platform::Handle h(::CreateFileW(platform::LongPath(tree.Path(rel)).c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    ASSERT_TRUE(h.valid());
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
  }
  test::TempTree tree;
  fs::WindowsFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  fs::FolderHandle handle;
};

TEST_F(WindowsFileSystemTest, NothingIsEverReplaced) {
  tree.File("a", "source");
  tree.File("b", "existing");
  tree.Folder("d");
  EXPECT_EQ(fs.Move(dir, "a", dir, "b"), EEXIST);
  fs::FileIdentity id;
  EXPECT_EQ(fs.Copy(dir, "a", dir, "b", id), EEXIST);
  EXPECT_EQ(fs.Move(dir, "a", dir, "d"), EEXIST);
  EXPECT_EQ(fs.Copy(dir, "a", dir, "d", id), EEXIST);
  // A prepared copy published onto a taken name stays prepared, and goes when discarded.
  fs::PreparedCopy copy;
  fs.PrepareCopy(dir, "a", dir, copy);
  ASSERT_EQ(copy.error, 0);
  EXPECT_EQ(fs.PublishCopy(copy, dir, "b"), EEXIST);
  EXPECT_EQ(fs.PublishCopy(copy, dir, "c"), 0);
  EXPECT_EQ(tree.Read("c"), "source");
  EXPECT_EQ(tree.Read("a"), "source");
  EXPECT_EQ(tree.Read("b"), "existing");
  // No temporary file is left behind by the refused copies.
  EXPECT_EQ(tree.Files(), (Files{"a", "b", "c"}));
}

TEST_F(WindowsFileSystemTest, CopyKeepsDataAndTimes) {
  std::string data(5 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  tree.File("src.bin", data);
  tree.File("empty", "");
  tree.SetModified("src.bin", 1234567890);
  tree.Folder("sub");
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    fs.SetVerifyCopies(verify);
    const std::string name = verify ? "sub/verified.bin" : "sub/copy.bin";
    fs::FileIdentity id;
    ASSERT_EQ(fs.Copy(dir, "src.bin", dir, name, id), 0);
    EXPECT_EQ(id.size, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(id.modified.sec, 1234567890);
    EXPECT_EQ(tree.Read(name), data);
    platform::FileFacts facts;
    ASSERT_EQ(platform::LookAt(tree.Path(name), facts), 0);
    EXPECT_EQ(facts.modified.sec, 1234567890);
  }
  fs::FileIdentity id;
  ASSERT_EQ(fs.Copy(dir, "empty", dir, "empty2", id), 0);
  EXPECT_EQ(tree.Read("empty2"), "");
  EXPECT_EQ(tree.Files(), (Files{"empty", "empty2", "src.bin", "sub/copy.bin", "sub/verified.bin"}));
}

TEST_F(WindowsFileSystemTest, ListsEntriesWithTheirKindsAndCreationTimes) {
  tree.File("f");
  tree.Folder("d");
  tree.File("写真.jpg");
  std::vector<fs::Entry> entries;
  ASSERT_EQ(fs.ListFolder(dir, entries), 0);
  std::map<std::string, fs::EntryKind> kinds;
  for (const auto& e : entries) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, fs::EntryKind>{
                       {"d", fs::EntryKind::Folder}, {"f", fs::EntryKind::File}, {"写真.jpg", fs::EntryKind::File}}));
  FileTime t;
  ASSERT_EQ(fs.CreationTime(dir, "写真.jpg", t), 0);
  EXPECT_LE(std::abs(t.sec - static_cast<std::int64_t>(std::time(nullptr))), 60);
  EXPECT_EQ(fs.CreationTime(dir, "missing", t), ENOENT);
  fs::Dir sub = fs::kNoDir;
  EXPECT_EQ(fs.OpenFolder(dir, "f", false, sub), ENOTDIR);
  EXPECT_EQ(fs.OpenFolder(dir, "missing", false, sub), ENOENT);
}

TEST_F(WindowsFileSystemTest, LongPathsAndBothSeparators) {
  // Far past the classic limit of 260 characters.
  std::string rel;
  for (int i = 0; i < 12; ++i) rel += (rel.empty() ? "" : "/") + std::string(40, static_cast<char>('a' + i));
  tree.Folder(rel);
  const std::string folder = tree.Path(rel);
  ASSERT_GT(folder.size(), 400u);
  tree.File(rel + "/photo.jpg", "deep");
  fs::Dir deep = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, folder, false, deep), 0);
  fs::FolderHandle deepHandle(fs, deep);
  EXPECT_EQ(fs.MakeFolder(deep, "sub"), 0);
  fs::FileIdentity id;
  EXPECT_EQ(fs.Copy(deep, "photo.jpg", deep, "sub/copy.jpg", id), 0);
  EXPECT_EQ(fs.Move(deep, "photo.jpg", deep, "sub\\moved.jpg"), 0);
  EXPECT_EQ(tree.Read(rel + "/sub/copy.jpg"), "deep");
  EXPECT_EQ(tree.Read(rel + "/sub/moved.jpg"), "deep");
  EXPECT_TRUE(fs.IsTaken(fs::kCurrentDir, folder + "/sub/moved.jpg"));
  EXPECT_EQ(fs.PathOf(deep), folder);
}

TEST_F(WindowsFileSystemTest, ACopiedSourceIsDeletedOnlyWhileItIsWhatWasCopied) {
  const struct {
    const char* what;
    std::function<void(WindowsFileSystemTest&)> change;
    int expected;
  } cases[] = {
      {"unchanged", [](WindowsFileSystemTest&) {}, 0},
      {"replaced by another file", [](WindowsFileSystemTest& t) {
         t.tree.File("other", "new photo");
         ASSERT_TRUE(::MoveFileExW(platform::LongPath(t.tree.Path("other")).c_str(),
                                   platform::LongPath(t.tree.Path("photo")).c_str(), MOVEFILE_REPLACE_EXISTING));
       }, fs::kChangedSinceCopied},
      {"written to", [](WindowsFileSystemTest& t) { t.Append("photo", " and more"); }, fs::kChangedSinceCopied},
      {"same size, new time", [](WindowsFileSystemTest& t) { t.tree.SetModified("photo", 1000000000); },
       fs::kChangedSinceCopied},
      {"gone", [](WindowsFileSystemTest& t) { platform::RemoveFile(t.tree.Path("photo")); }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.File("photo", "old photo");
    fs::FileIdentity id;
    ASSERT_EQ(fs.Copy(dir, "photo", dir, "copy", id), 0);
    const std::string before = tree.Read("photo");
    c.change(*this);
    const bool present = tree.Exists("photo");
    const std::string now = present ? tree.Read("photo") : "";
    EXPECT_EQ(fs.DeleteCopiedSource(dir, "photo", id), c.expected);
    EXPECT_EQ(tree.Exists("photo"), present && c.expected != 0);
    if (c.expected != 0 && present) {
      EXPECT_EQ(tree.Read("photo"), now);
    }
    EXPECT_EQ(tree.Read("copy"), before);
    platform::RemoveFile(tree.Path("copy"));
    platform::RemoveFile(tree.Path("photo"));
  }
  // A file whose identity was never taken is never deleted.
  tree.File("photo", "x");
  EXPECT_EQ(fs.DeleteCopiedSource(dir, "photo", fs::FileIdentity{}), fs::kChangedSinceCopied);
  EXPECT_TRUE(tree.Exists("photo"));
}

TEST_F(WindowsFileSystemTest, FoldersAreMadeAndRemovedOnlyWhenEmpty) {
  EXPECT_EQ(fs.MakeFolder(dir, "new"), 0);
  EXPECT_EQ(fs.MakeFolder(dir, "new"), EEXIST);
  tree.File("new/keep");
  EXPECT_EQ(fs.RemoveFolder(dir, "new"), ENOTEMPTY);
  EXPECT_EQ(tree.Read("new/keep"), "new/keep");
  EXPECT_EQ(fs.Delete(dir, "new/keep"), 0);
  EXPECT_EQ(fs.RemoveFolder(dir, "new"), 0);
  EXPECT_FALSE(tree.Exists("new"));
  fs::FolderId a, b;
  fs::Dir again = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root() + "\\.", true, again), 0);
  fs::FolderHandle againHandle(fs, again);
  ASSERT_EQ(fs.IdentifyFolder(dir, a), 0);
  ASSERT_EQ(fs.IdentifyFolder(again, b), 0);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace zelmor
