#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>

#include "engine/fs/PosixFileSystem.h"
#include "support/HookedFileSystem.h"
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
  fs::FileIdentity id;
  EXPECT_EQ(fs.Copy(dir, "a", dir, "b", id), EEXIST);
  EXPECT_EQ(fs.Move(dir, "a", dir, "d"), EEXIST);
  EXPECT_EQ(fs.Copy(dir, "a", dir, "d", id), EEXIST);
  EXPECT_EQ(tree.Read("a"), "source");
  EXPECT_EQ(tree.Read("b"), "existing");
  // No temporary file is left behind by the refused copies.
  EXPECT_EQ(tree.Files(), (Files{"a", "b"}));
}

TEST_F(PosixFileSystemTest, AHeadReadIntoAUsedBufferHoldsThatFileAlone) {
  // One buffer serves file after file: what an earlier, longer file left in it is never
  // part of the next head, and a failed read leaves it empty.
  tree.File("long", std::string(5000, 'L'));
  tree.File("short", "sss");
  tree.File("empty", "");
  tree.Folder("folder");
  std::vector<unsigned char> head;
  std::int64_t size = 0;
  const auto text = [&head] { return std::string(head.begin(), head.end()); };
  ASSERT_EQ(fs.ReadHead(dir, "long", 4096, head, size), 0);
  EXPECT_EQ(text(), std::string(4096, 'L'));
  EXPECT_EQ(size, 5000);
  ASSERT_EQ(fs.ReadHead(dir, "short", 4096, head, size), 0);
  EXPECT_EQ(text(), "sss");
  EXPECT_EQ(size, 3);
  ASSERT_EQ(fs.ReadHead(dir, "long", 10000, head, size), 0);
  EXPECT_EQ(text(), std::string(5000, 'L'));
  ASSERT_EQ(fs.ReadHead(dir, "empty", 4096, head, size), 0);
  EXPECT_TRUE(head.empty());
  ASSERT_EQ(fs.ReadHead(dir, "long", 2, head, size), 0);
  EXPECT_EQ(text(), "LL");
  EXPECT_EQ(fs.ReadHead(dir, "folder", 4096, head, size), EINVAL);
  EXPECT_TRUE(head.empty());
  ASSERT_EQ(fs.ReadHead(dir, "long", 2, head, size), 0);
  EXPECT_EQ(fs.ReadHead(dir, "missing", 4096, head, size), ENOENT);
  EXPECT_TRUE(head.empty());
}

TEST_F(PosixFileSystemTest, CopyKeepsDataTimeAndMode) {
  std::string data(5 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  tree.File("src.bin", data);
  tree.File("empty", "");
  tree.SetModified("src.bin", 1234567890);
  ASSERT_EQ(::chmod(tree.Path("src.bin").c_str(), 0640), 0);
  tree.Folder("sub");
  fs::FileIdentity id;
  ASSERT_EQ(fs.Copy(dir, "src.bin", dir, "sub/copy.bin", id), 0);
  EXPECT_EQ(id.size, static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(id.modified.sec, 1234567890);
  ASSERT_EQ(fs.Copy(dir, "empty", dir, "empty2", id), 0);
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
  fs::FileIdentity id;
  EXPECT_EQ(fs.Copy(dir, "link", dir, "x", id), ELOOP);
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

// An undo tells a moved file by its number and the device of its folder, which it
// compares with the file's own device: both must be told as stat() tells them, on every
// kind of file system (disks, memory, the kernel's own).
TEST_F(PosixFileSystemTest, AFolderIsTheDeviceAndNumberStatGivesIt) {
  for (const std::string& path : {tree.root(), std::string("/dev/shm"), std::string("/proc/self"),
                                  std::string("/sys/kernel")}) {
    SCOPED_TRACE(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    fs::Dir d = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, path, true, d), 0);
    fs::FolderHandle h(fs, d);
    fs::FolderId id;
    ASSERT_EQ(fs.IdentifyFolder(d, id), 0);
    EXPECT_EQ(id.device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(id.inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_NE(id.mount, 0u);
  }
  tree.File("f");
  fs::FolderId folder;
  fs::FileIdentity file;
  ASSERT_EQ(fs.IdentifyFolder(dir, folder), 0);
  ASSERT_EQ(fs.Identify(dir, "f", file), 0);
  EXPECT_EQ(file.device, folder.device);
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
  fs::FileIdentity id;
  ASSERT_EQ(fs.Copy(shmDir, "s", dir, "c", id), 0);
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

// A source may go only while its name leads to the very file that was copied, unchanged.
TEST_F(PosixFileSystemTest, ACopiedSourceIsDeletedOnlyWhileItIsWhatWasCopied) {
  const struct {
    const char* what;
    std::function<void(test::TempTree&)> change;
    int expected;
  } cases[] = {
      {"unchanged", [](test::TempTree&) {}, 0},
      {"replaced by another file", [](test::TempTree& t) {
         t.File("other", "new photo");
         ASSERT_EQ(std::rename(t.Path("other").c_str(), t.Path("photo").c_str()), 0);
       }, fs::kChangedSinceCopied},
      {"written to", [](test::TempTree& t) {
         std::FILE* f = std::fopen(t.Path("photo").c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fputs(" and more", f);
         std::fclose(f);
       }, fs::kChangedSinceCopied},
      {"same size, new time", [](test::TempTree& t) { t.SetModified("photo", 1000000000); }, fs::kChangedSinceCopied},
      {"gone", [](test::TempTree& t) { std::remove(t.Path("photo").c_str()); }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.File("photo", "old photo");
    fs::FileIdentity id;
    ASSERT_EQ(fs.Copy(dir, "photo", dir, "copy", id), 0);
    const std::string before = tree.Exists("photo") ? tree.Read("photo") : "";
    c.change(tree);
    const bool present = tree.Exists("photo");
    const std::string now = present ? tree.Read("photo") : "";
    EXPECT_EQ(fs.DeleteCopiedSource(dir, "photo", id), c.expected);
    EXPECT_EQ(tree.Exists("photo"), present && c.expected != 0);
    if (c.expected != 0 && present) {
      EXPECT_EQ(tree.Read("photo"), now);
    }
    EXPECT_EQ(tree.Read("copy"), before);
    std::remove(tree.Path("copy").c_str());
    std::remove(tree.Path("photo").c_str());
  }
  // A file whose identity was never taken is never deleted.
  tree.File("photo", "x");
  EXPECT_EQ(fs.DeleteCopiedSource(dir, "photo", fs::FileIdentity{}), fs::kChangedSinceCopied);
  EXPECT_TRUE(tree.Exists("photo"));
}

using test::HookedFileSystem;

TEST_F(PosixFileSystemTest, ACopyWhoseSourceChangesAsItIsReadFails) {
  // The source grows while its copy is written: nothing is published, the source stays.
  HookedFileSystem hooked;
  tree.File("photo", std::string(300000, 'p'));
  hooked.written = [&](int) {
    std::FILE* f = std::fopen(tree.Path("photo").c_str(), "ab");
    std::fputs("tail", f);
    std::fclose(f);
  };
  fs::FileIdentity id;
  EXPECT_EQ(hooked.Copy(dir, "photo", dir, "copy", id), fs::kChangedWhileCopied);
  fs::PreparedCopy prepared;
  hooked.PrepareCopy(dir, "photo", dir, prepared);
  EXPECT_EQ(prepared.error, fs::kChangedWhileCopied);
  EXPECT_EQ(tree.Files(), (Files{"photo"}));
  EXPECT_EQ(tree.Read("photo"), std::string(300000, 'p') + "tailtail");
}

TEST_F(PosixFileSystemTest, ShortReadOfTheSourceFailsTheCopy) {
  // Files of the kernel's sysfs claim a size of a page and yield less: the same as a file
  // cut short while it is copied.
  std::string found;
  for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                                "/sys/kernel/kexec_loaded", "/sys/power/state", "/sys/devices/system/cpu/online",
                                "/sys/kernel/uevent_seqnum"}) {
    struct stat st {};
    std::FILE* f = std::fopen(candidate, "rb");
    if (f == nullptr) continue;
    char buffer[8192];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && n > 0 && static_cast<off_t>(n) < st.st_size) {
      found = candidate;
      break;
    }
  }
  if (found.empty()) GTEST_SKIP() << "no sysfs file that reads shorter than its size";
  const std::string folder = found.substr(0, found.rfind('/'));
  fs::Dir sys = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, folder, true, sys), 0);
  fs::FolderHandle h(fs, sys);
  fs::FileIdentity id;
  EXPECT_EQ(fs.Copy(sys, found.substr(found.rfind('/') + 1), dir, "copy", id), fs::kChangedWhileCopied) << found;
  EXPECT_TRUE(tree.Files().empty());
}

TEST_F(PosixFileSystemTest, VerificationReadsTheCopyBackAndCatchesADifference) {
  std::string data(3 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 977);
  tree.File("photo", data);
  for (const bool verify : {false, true}) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(testing::Message() << "verify " << verify << " ahead " << ahead);
      HookedFileSystem hooked;
      hooked.SetVerifyCopies(verify);
      // A bit flipped on its way to the disk, as a failing drive or cable would.
      hooked.written = [](int copy) {
        char c = 0;
        ASSERT_EQ(::pread(copy, &c, 1, 2000000), 1);
        c = static_cast<char>(c ^ 0x10);
        ASSERT_EQ(::pwrite(copy, &c, 1, 2000000), 1);
      };
      int err = 0;
      if (ahead) {
        fs::PreparedCopy prepared;
        hooked.PrepareCopy(dir, "photo", dir, prepared);
        err = prepared.error != 0 ? prepared.error : hooked.PublishCopy(prepared, dir, "copy");
      } else {
        fs::FileIdentity id;
        err = hooked.Copy(dir, "photo", dir, "copy", id);
      }
      // Without verification the damage goes unnoticed; with it, nothing is published.
      EXPECT_EQ(err, verify ? fs::kCopyDiffers : 0);
      EXPECT_EQ(tree.Exists("copy"), !verify);
      EXPECT_EQ(tree.Read("photo"), data);
      std::remove(tree.Path("copy").c_str());
      EXPECT_EQ(tree.Files(), (Files{"photo"}));
    }
  }
  // An intact copy passes.
  fs.SetVerifyCopies(true);
  fs::FileIdentity id;
  ASSERT_EQ(fs.Copy(dir, "photo", dir, "copy", id), 0);
  EXPECT_EQ(tree.Read("copy"), data);
}

TEST_F(PosixFileSystemTest, AMoveToAnotherFileSystemKeepsASourceReplacedAfterItsCopy) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced);
    HookedFileSystem hooked;
    hooked.otherDevice = true;
    tree.File("photo", "taken photo");
    hooked.beforeSourceDeleted = [&](const std::string&) {
      if (!replaced) return;
      tree.File("saved", "photo saved meanwhile");
      ASSERT_EQ(std::rename(tree.Path("saved").c_str(), tree.Path("photo").c_str()), 0);
    };
    const int err = hooked.Move(dir, "photo", dir, "moved");
    EXPECT_EQ(tree.Read("moved"), "taken photo");
    if (replaced) {
      EXPECT_EQ(err, fs::kChangedSinceCopied | fs::kCopyKept);
      EXPECT_EQ(tree.Read("photo"), "photo saved meanwhile");
      EXPECT_EQ(fs::ErrorText(err), "changed since it was copied; source kept beside its copy");
    } else {
      EXPECT_EQ(err, 0);
      EXPECT_FALSE(tree.Exists("photo"));
    }
    std::remove(tree.Path("moved").c_str());
    std::remove(tree.Path("photo").c_str());
  }
}


// Records the names reserved and may act on a reservation the moment it is made, as
// another program writing to the destination could.
struct ReservationRecorder : fs::ReservationLog {
  Files names;
  int made = 0;
  std::function<void(const std::string& name)> onReserved;
  int Reserving(fs::Dir, const std::string& toPath) override {
    names.push_back(toPath);
    return 0;
  }
  int Reserved(FileTime) override {
    ++made;
    if (onReserved) onReserved(names.back());
    return 0;
  }
};

// A file system with no unnamed files, no rename flags and no hard links (exFAT, sshfs
// and network shares through FUSE): every name is reserved by an exclusive create first,
// and a taken name is never replaced, by a move, a copy or a prepared copy.
TEST_F(PosixFileSystemTest, WithoutRenameFlagsOrLinksANameIsReservedAndNothingReplaced) {
  test::HookedFileSystem linkless;
  linkless.linkless = true;
  ReservationRecorder log;
  linkless.WatchReservations(&log);
  tree.File("src/a.jpg", "A");
  tree.File("src/b.jpg", "B");
  tree.File("src/c.jpg", "C");
  tree.File("dst/taken.jpg", "mine");
  tree.Folder("dst/sub");
  fs::Dir src = fs::kNoDir, dst = fs::kNoDir;
  ASSERT_EQ(linkless.OpenFolder(dir, "src", false, src), 0);
  fs::FolderHandle srcHandle(linkless, src);
  ASSERT_EQ(linkless.OpenFolder(dir, "dst", false, dst), 0);
  fs::FolderHandle dstHandle(linkless, dst);

  EXPECT_EQ(linkless.Move(src, "a.jpg", dst, "a.jpg"), 0);
  fs::FileIdentity id;
  EXPECT_EQ(linkless.Copy(src, "b.jpg", dst, "sub/b.jpg", id), 0);
  EXPECT_EQ(linkless.Move(src, "c.jpg", dst, "taken.jpg"), EEXIST);
  EXPECT_EQ(linkless.Copy(src, "c.jpg", dst, "taken.jpg", id), EEXIST);
  fs::PreparedCopy prepared;
  linkless.PrepareCopy(src, "c.jpg", dst, prepared);
  ASSERT_EQ(prepared.error, 0);
  EXPECT_FALSE(prepared.tempName.empty());  // no unnamed file: a hidden temporary
  EXPECT_EQ(linkless.PublishCopy(prepared, dst, "taken.jpg"), EEXIST);
  EXPECT_EQ(linkless.PublishCopy(prepared, dst, "c.jpg"), 0);

  // The system's own ways were asked once, for the first file: they are not there.
  EXPECT_EQ(linkless.flagOrLinkTries, 1);
  // The copy refused up front took no reservation; each other placing took one.
  EXPECT_EQ(log.names, (Files{"a.jpg", "sub/b.jpg", "taken.jpg", "taken.jpg", "c.jpg"}));
  EXPECT_EQ(log.made, 3);
  const std::map<std::string, std::string> expected = {
      {"dst/", ""},          {"dst/a.jpg", "A"},     {"dst/c.jpg", "C"},    {"dst/sub/", ""},
      {"dst/sub/b.jpg", "B"}, {"dst/taken.jpg", "mine"}, {"src/", ""},        {"src/b.jpg", "B"},
      {"src/c.jpg", "C"}};
  EXPECT_EQ(tree.Snapshot(), expected);
}

// Between the reservation and the rename over it, another program may write to the empty
// file or put a file of its own under the name: that file stays, and the name counts as
// taken, for a move and for a copy alike.
TEST_F(PosixFileSystemTest, AReservationThatIsNoLongerTheEmptyFileMadeIsLeftAlone) {
  const struct {
    const char* what;
    std::function<void(test::TempTree&, const std::string&)> change;
  } cases[] = {
      {"written to", [](test::TempTree& t, const std::string& name) { t.File("dst/" + name, "saved meanwhile"); }},
      {"replaced",
       [](test::TempTree& t, const std::string& name) {
         t.File("other", "saved meanwhile");
         ASSERT_EQ(::rename(t.Path("other").c_str(), t.Path("dst/" + name).c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    for (const bool copy : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (copy ? ", copy" : ", move"));
      test::TempTree t;
      t.File("src/a.jpg", "A");
      t.Folder("dst");
      test::HookedFileSystem linkless;
      linkless.linkless = true;
      ReservationRecorder log;
      log.onReserved = [&](const std::string& name) { c.change(t, name); };
      linkless.WatchReservations(&log);
      fs::Dir src = fs::kNoDir, dst = fs::kNoDir;
      ASSERT_EQ(linkless.OpenFolder(fs::kCurrentDir, t.Path("src"), false, src), 0);
      fs::FolderHandle srcHandle(linkless, src);
      ASSERT_EQ(linkless.OpenFolder(fs::kCurrentDir, t.Path("dst"), false, dst), 0);
      fs::FolderHandle dstHandle(linkless, dst);
      fs::FileIdentity id;
      const int err = copy ? linkless.Copy(src, "a.jpg", dst, "x.jpg", id) : linkless.Move(src, "a.jpg", dst, "x.jpg");
      EXPECT_EQ(err, EEXIST);
      EXPECT_EQ(log.made, 1);
      const std::map<std::string, std::string> expected = {
          {"dst/", ""}, {"dst/x.jpg", "saved meanwhile"}, {"src/", ""}, {"src/a.jpg", "A"}};
      EXPECT_EQ(t.Snapshot(), expected);
    }
  }
}

}  // namespace
}  // namespace zelmor
