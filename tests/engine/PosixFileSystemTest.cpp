#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/fs/PosixFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Files = std::vector<std::string>;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root(), true, dir), 0);
    handle = fs::FolderHandle(fs, dir);
  }
  test::TempTree tree;
  fs::PosixFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  fs::FolderHandle handle;
};

TEST_F(PosixFileSystemTest, NothingIsEverReplaced) {
  tree.File("a", "source");
  tree.File("b", "existing");
  tree.Folder("d");
  EXPECT_EQ(fs.Move(dir, "a", dir, "b"), EEXIST);
  EXPECT_EQ(fs.Copy(dir, "a", dir, "b"), EEXIST);
  EXPECT_EQ(fs.Move(dir, "a", dir, "d"), EEXIST);
  EXPECT_EQ(fs.Copy(dir, "a", dir, "d"), EEXIST);
  EXPECT_EQ(tree.Read("a"), "source");
  EXPECT_EQ(tree.Read("b"), "existing");
  // No temporary file is left behind by the refused copies.
  EXPECT_EQ(tree.Files(), (Files{"a", "b"}));
}

TEST_F(PosixFileSystemTest, CopyKeepsDataTimeAndMode) {
  std::string data(5 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  tree.File("src.bin", data);
  tree.File("empty", "");
  tree.SetModified("src.bin", 1234567890);
  ASSERT_EQ(::chmod(tree.Path("src.bin").c_str(), 0640), 0);
  tree.Folder("sub");
  ASSERT_EQ(fs.Copy(dir, "src.bin", dir, "sub/copy.bin"), 0);
  ASSERT_EQ(fs.Copy(dir, "empty", dir, "empty2"), 0);
  EXPECT_EQ(tree.Read("sub/copy.bin"), data);
  EXPECT_EQ(tree.Read("src.bin"), data);
  EXPECT_EQ(tree.Read("empty2"), "");
  struct stat st {};
  ASSERT_EQ(::stat(tree.Path("sub/copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tree.Files(), (Files{"empty", "empty2", "src.bin", "sub/copy.bin"}));
}

TEST_F(PosixFileSystemTest, LinksAndFoldersAreNotCopiedOrEntered) {
  tree.File("target");
  tree.Link("link", "target");
  tree.Folder("folder");
  EXPECT_EQ(fs.Copy(dir, "link", dir, "x"), ELOOP);
  fs::Dir sub = fs::kNoDir;
  EXPECT_NE(fs.OpenFolder(dir, "link", false, sub), 0);
  EXPECT_FALSE(tree.Exists("x"));
}

TEST_F(PosixFileSystemTest, ListsEntriesWithTheirKinds) {
  tree.File("f");
  tree.Folder("d");
  tree.Link("l", "d");
  ASSERT_EQ(::mkfifo(tree.Path("p").c_str(), 0600), 0);
  std::vector<fs::Entry> entries;
  ASSERT_EQ(fs.ListFolder(dir, entries), 0);
  std::map<std::string, fs::EntryKind> kinds;
  for (const auto& e : entries) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, fs::EntryKind>{{"d", fs::EntryKind::Folder},
                                                          {"f", fs::EntryKind::File},
                                                          {"l", fs::EntryKind::Link},
                                                          {"p", fs::EntryKind::Other}}));
  // Listing twice from the same handle gives the same entries.
  std::vector<fs::Entry> again;
  ASSERT_EQ(fs.ListFolder(dir, again), 0);
  EXPECT_EQ(again.size(), 4u);
}

TEST_F(PosixFileSystemTest, CreationTimeFallsBackToModification) {
  tree.File("f");
  FileTime t;
  ASSERT_EQ(fs.CreationTime(dir, "f", t), 0);
  EXPECT_LE(std::abs(t.sec - static_cast<std::int64_t>(::time(nullptr))), 60);
  EXPECT_EQ(fs.CreationTime(dir, "missing", t), ENOENT);
}

TEST_F(PosixFileSystemTest, CopyAcrossFileSystems) {
  test::TempTree shm("/dev/shm");
  struct stat a {}, b {};
  ASSERT_EQ(::stat(shm.root().c_str(), &a), 0);
  ASSERT_EQ(::stat(tree.root().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same device";
  shm.File("s", std::string(100000, 'q'));
  fs::Dir shmDir = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, shm.root(), true, shmDir), 0);
  fs::FolderHandle h(fs, shmDir);
  ASSERT_EQ(fs.Copy(shmDir, "s", dir, "c"), 0);
  ASSERT_EQ(fs.Move(shmDir, "s", dir, "m"), 0);
  EXPECT_EQ(tree.Read("c"), std::string(100000, 'q'));
  EXPECT_EQ(tree.Read("m"), std::string(100000, 'q'));
  EXPECT_FALSE(shm.Exists("s"));
  shm.File("t", "t");
  tree.File("taken", "mine");
  EXPECT_EQ(fs.Move(shmDir, "t", dir, "taken"), EEXIST);
  EXPECT_TRUE(shm.Exists("t"));
  EXPECT_EQ(tree.Read("taken"), "mine");
}

}  // namespace
}  // namespace zelmor
