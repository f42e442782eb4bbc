#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "engine/fs/NativeFileSystem.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/Platform.h"
#include "engine/platform/RecordFile.h"
#include "support/ForwardingFileSystem.h"
#include "support/HookedFileSystem.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

TEST(Journal, FieldsKeepEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (const std::string& text : {all, std::string("a\tb\nc\\d"), std::string("\\x41"), std::string()}) {
    const std::string escaped = EscapeField(text);
    EXPECT_EQ(escaped.find_first_of("\t\n"), std::string::npos);
    EXPECT_EQ(UnescapeField(escaped), text);
  }
  // A byte that needs an escape is found wherever it stands after plain ones.
  for (std::size_t plain = 0; plain < 18; ++plain) {
    for (const char byte : {'\0', '\x01', '\t', '\n', '\x1f', '\x7f', '\\', ' ', '~', '\x80', '\xff'}) {
      const std::string text = std::string(plain, 'a') + byte + "bcdefghij";
      const std::string escaped = EscapeField(text);
      EXPECT_TRUE(std::none_of(escaped.begin(), escaped.end(), [](char c) { return c >= 0 && (c < 0x20 || c == 0x7f); }))
          << plain << " " << int(byte);
      EXPECT_EQ(UnescapeField(escaped), text) << plain << " " << int(byte);
    }
  }
}

TEST(Journal, WrittenRecordsReadBackAndACutLineIsPassedOver) {
  test::TempTree tree;
  JournalHead head;
  head.settings.ExtMode = 2;
  head.prefix = "P\tX";
  head.destination = "/dest";
  head.folders = {{"/a\nb", true}, {"/c", false}};
  int error = -1;
  std::string path;
  {
    auto writer = JournalWriter::Create(tree.Path("j"), head, error);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(error, 0);
    path = writer->Path();
    writer->Add({JournalRecord::Kind::MakeFolder, "/dest/000000", {}, -1, {}});
    writer->Add({JournalRecord::Kind::Copy, "/a\nb/x.jpg", "/dest/000000/IMG.jpg", 42, {1700000000, 123}});
    writer->Add({JournalRecord::Kind::Delete, "/a\nb/x.jpg", {}, -1, {}});
  }
  JournalContents c;
  ASSERT_TRUE(ReadJournal(path, c));
  EXPECT_TRUE(c.complete);
  EXPECT_FALSE(c.undone);
  EXPECT_EQ(c.head.settings.ExtMode, 2);
  EXPECT_EQ(c.head.prefix, "P\tX");
  EXPECT_EQ(c.head.folders, head.folders);
  ASSERT_EQ(c.records.size(), 3u);
  EXPECT_EQ(c.records[1].path, "/a\nb/x.jpg");
  EXPECT_EQ(c.records[1].target, "/dest/000000/IMG.jpg");
  EXPECT_EQ(c.records[1].size, 42);
  EXPECT_EQ(c.records[1].modified, (FileTime{1700000000, 123}));

  // A journal whose run was killed in the middle of writing a record.
  tree.File("cut.journal", "zelmor-journal 1\nmove\t/a\t/b\t1\t2.000000000\nmove\t/c\t/d\t");
  JournalContents cut;
  ASSERT_TRUE(ReadJournal(tree.Path("cut.journal"), cut));
  EXPECT_FALSE(cut.complete);
  ASSERT_EQ(cut.records.size(), 1u);
  EXPECT_EQ(MarkUndone(tree.Path("cut.journal")), 0);
  JournalContents marked;
  ASSERT_TRUE(ReadJournal(tree.Path("cut.journal"), marked));
  EXPECT_TRUE(marked.undone);
  EXPECT_FALSE(ReadJournal(tree.Path("nothing"), marked));
}

// A journal read as an index gives every record as the whole read gives it, in any order
// of asking: with its facts learnt after it, its failure, the folders it names, across the
// parts the file is read in again, and a record longer than such a part.
TEST(Journal, AJournalReadAsAnIndexGivesEveryRecordAsTheWholeRead) {
  test::TempTree tree;
  int error = -1;
  std::string path;
  {
    auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
    ASSERT_NE(writer, nullptr) << error;
    path = writer->Path();
    const std::int32_t top = writer->DeclareFolder(kNoFolder, "/src");
    const std::string longName(70000, 'n');  // escaped to more than the part read ahead
    for (int i = 0; i < 20000; ++i) {
      const std::int32_t folder = i % 500 == 0 ? writer->DeclareFolder(top, "d" + std::to_string(i)) : top;
      const std::string name = (i == 12345 ? longName : "f") + std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), '\t');
      const SourceTimes times{{1600000000 + i, i}, {1600000001 + i, 7}};
      switch (i % 4) {
        case 0:
          ASSERT_EQ(writer->Add(JournalRecord::Kind::Move, {folder, name}, {kNoFolder, "/d/" + name}, i, {i, 3}, i,
                                5, static_cast<std::uint64_t>(i), &times),
                    0);
          break;
        case 1:
          ASSERT_EQ(writer->Add(JournalRecord::Kind::Copy, {folder, name}, {kNoFolder, "/d/" + name}, -1, {}, i), 0);
          ASSERT_EQ(writer->AddFacts(i * 10, {i, 9}, 6, static_cast<std::uint64_t>(i), &times), 0);
          break;
        case 2:
          ASSERT_EQ(writer->Add(JournalRecord::Kind::Delete, {folder, name}), 0);
          if (i % 3 == 0) {
            ASSERT_EQ(writer->MarkFailed(EACCES), 0);
          }
          break;
        default:
          ASSERT_EQ(writer->Add(JournalRecord::Kind::MakeFolder, {folder, name}), 0);
          break;
      }
    }
  }
  JournalContents whole, index;
  ASSERT_TRUE(ReadJournal(path, whole));
  ASSERT_TRUE(ReadJournalIndex(path, index));
  ASSERT_EQ(whole.records.size(), 20000u);
  ASSERT_EQ(index.RecordCount(), whole.records.size());
  EXPECT_TRUE(index.records.empty());
  EXPECT_EQ(index.complete, whole.complete);
  EXPECT_EQ(index.NextSerial(), whole.NextSerial());
  EXPECT_EQ(index.folders.size(), whole.folders.size());
  const auto same = [&](std::size_t i) {
    SCOPED_TRACE(i);
    const JournalRecord& a = whole.records[i];
    const JournalRecord b = index.Record(i);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.pathFolder, b.pathFolder);
    EXPECT_EQ(a.targetFolder, b.targetFolder);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.modified, b.modified);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.inode, b.inode);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.failed, b.failed);
    EXPECT_EQ(a.sourceTimesKnown, b.sourceTimesKnown);
    EXPECT_EQ(a.sourceModified, b.sourceModified);
    EXPECT_EQ(a.sourceChanged, b.sourceChanged);
    return !::testing::Test::HasFailure();
  };
  // The long record first, read from nothing; then newest first, as an undo asks; then
  // from the start, and by leaps.
  if (!same(12345)) return;
  for (std::size_t i = whole.records.size(); i-- > 0;) {
    if (!same(i)) return;
  }
  for (std::size_t i = 0; i < whole.records.size(); i += 7) {
    if (!same(i)) return;
  }
  for (std::size_t i = 0, at = 1; i < 2000; ++i, at = (at * 7919) % whole.records.size()) {
    if (!same(at)) return;
  }
  EXPECT_EQ(index.readAgainError, 0);
  // A journal cut shorter since it was read: what cannot be read again is said.
  std::string text;
  ASSERT_EQ(platform::ReadWholeFile(path, text), 0);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
  index.window.clear();
  EXPECT_TRUE(index.Record(whole.records.size() - 1).failed);
  EXPECT_NE(index.readAgainError, 0);
}

#ifndef _WIN32
// Linux only: a small file system of its own in a mount namespace, and permission bits.
// In a child with a private mount namespace (as root, or as a user where user namespaces
// are allowed): a journal on a 1.5 MiB file system that fills up. Exits 77 when no such
// file system can be made here.
int WriteJournalUntilTheDiskIsFull(const char* dir) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
  if (uid != 0) {
    const auto put = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY);
      const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return 77;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  if (::mount("tmpfs", dir, "tmpfs", 0, "size=1536k") != 0) return 77;
  int error = -1;
  auto writer = JournalWriter::Create(std::string(dir) + "/j", JournalHead{}, error);
  if (writer == nullptr || error != 0) return 2;
  const std::string path(200, 'p');
  for (int i = 0; i < 20000 && writer->Error() == 0; ++i) {
    writer->Add({JournalRecord::Kind::Move, path, path + std::to_string(i), 1, {}});
  }
  return writer->Error() == ENOSPC ? 0 : 3;
}

TEST(Journal, JournalsAndTheFoldersMadeForThemAreTheOwnersOnly) {
  // They name the user's files; a folder that exists already keeps its permissions.
  test::TempTree tree;
  tree.Folder("shared");
  ASSERT_EQ(::chmod(tree.Path("shared").c_str(), 0755), 0);
  int error = 0;
  auto writer = JournalWriter::Create(tree.Path("shared/state/zelmor/journal"), JournalHead{}, error);
  ASSERT_NE(writer, nullptr) << error;
  const auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  EXPECT_EQ(mode(writer->Path()), 0600u);
  EXPECT_EQ(mode(tree.Path("shared/state")), 0700u);
  EXPECT_EQ(mode(tree.Path("shared/state/zelmor/journal")), 0700u);
  EXPECT_EQ(mode(tree.Path("shared")), 0755u);
}

TEST(Journal, AFullDiskFailsAWriteInsteadOfKillingTheRun) {
  test::TempTree tree;
  tree.Folder("small");
  const std::string dir = tree.Path("small");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(WriteJournalUntilTheDiskIsFull(dir.c_str()));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

TEST(Journal, UndoNeverMakesAFolderTheRunDidNotRemove) {
  // The folder a file came from is gone (a card taken out, its mount point left empty):
  // the file stays where the run put it, and no folder is made in the card's place.
  test::TempTree tree;
  tree.File("dest/IMG000000.jpg", "x");
  tree.Folder("card");
  JournalContents j;
  j.records.push_back({JournalRecord::Kind::Move, tree.Path("card/DCIM/100CAM/x.jpg"), tree.Path("dest/IMG000000.jpg"),
                       -1, {}});
  fs::NativeFileSystem fs;
  const UndoOutcome out = UndoJournal(j, fs);
  ASSERT_EQ(out.left.size(), 1u);
  EXPECT_EQ(out.left[0].path, tree.Path("dest/IMG000000.jpg"));
  EXPECT_NE(out.left[0].action.find("the folder it came from is not there"), std::string::npos) << out.left[0].action;
  EXPECT_EQ(out.restored, 0u);
  EXPECT_EQ(out.foldersMade, 0u);
  EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "x");
  EXPECT_FALSE(tree.Exists("card/DCIM"));
}

TEST(Journal, ACopyWhoseSourceIsGoneGoesBackOnlyAfterARunThatDeletedSources) {
  // Copy then delete: a copy made durable, its source deleted, and the record of that
  // deletion lost to a power cut: the copy is the only one left, and goes back rather
  // than away. A copy run never deleted a source: its copy stays, and says why. Neither
  // makes a folder that is not there.
  struct Case {
    int mode;
    bool sourceFolder;
    bool back;
  };
  for (const Case c : {Case{2, true, true}, Case{1, true, false}, Case{2, false, false}, Case{1, false, false}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.sourceFolder ? ", source folder there" : ", source folder gone"));
    test::TempTree tree;
    tree.File("dest/IMG000000.jpg", "photo");
    tree.File("src/kept.jpg", "kept");
    tree.File("dest/IMG000001.jpg", "kept");
    if (c.sourceFolder) tree.Folder("src/a");
    platform::FileFacts gone, kept;
    ASSERT_EQ(platform::LookAt(tree.Path("dest/IMG000000.jpg"), gone), 0);
    ASSERT_EQ(platform::LookAt(tree.Path("dest/IMG000001.jpg"), kept), 0);
    JournalContents j;
    j.head.settings.ExtMode = c.mode;
    j.records.push_back({JournalRecord::Kind::Copy, tree.Path("src/a/gone.jpg"), tree.Path("dest/IMG000000.jpg"), 5,
                         gone.modified});
    j.records.push_back({JournalRecord::Kind::Copy, tree.Path("src/kept.jpg"), tree.Path("dest/IMG000001.jpg"), 4,
                         kept.modified});
    fs::NativeFileSystem fs;
    const UndoOutcome out = UndoJournal(j, fs);
    EXPECT_EQ(out.copiesDeleted, 1u);
    EXPECT_EQ(tree.Read("src/kept.jpg"), "kept");
    EXPECT_FALSE(tree.Exists("dest/IMG000001.jpg"));
    EXPECT_EQ(out.foldersMade, 0u);
    if (c.back) {
      EXPECT_TRUE(out.left.empty());
      EXPECT_EQ(out.restored, 1u);
      EXPECT_EQ(tree.Read("src/a/gone.jpg"), "photo");
      EXPECT_FALSE(tree.Exists("dest/IMG000000.jpg"));
    } else {
      ASSERT_EQ(out.left.size(), 1u);
      EXPECT_EQ(out.left[0].path, tree.Path("dest/IMG000000.jpg"));
      EXPECT_EQ(out.restored, 0u);
      EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "photo");
      EXPECT_EQ(tree.Exists("src/a"), c.sourceFolder);
    }
  }
}

#ifndef _WIN32
// The real layer, counting the looks at single files, with listings whose numbers are
// either the files' own or made up, as some FUSE file systems list them.
class ListingFileSystem : public test::HookedFileSystem {
 public:
  bool madeUpNumbers = false;
  int identified = 0;
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override {
    const int err = HookedFileSystem::ListFolder(dir, entries);
    for (fs::Entry& e : entries) {
      if (madeUpNumbers) e.listedNumber = 0xffffffffu;
    }
    return err;
  }
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    ++identified;
    return HookedFileSystem::Identify(dir, name, id);
  }
};

TEST(Journal, AMoveIsWrittenDownByTheFileItMovesWhateverTheListingSays) {
  // Each move record must name the very file moved, so that an undo takes back that file
  // and no other put under its name since. A rename keeps the file, and the listing's
  // numbers serve once the first file proved them the files' own; made-up numbers are
  // never written down; a move the system turns into a copy is told by size and time.
  struct Case {
    const char* what;
    bool madeUpNumbers;
    bool copies;
    int looks;  // single files looked at for the three moves
    int sized;  // moves written down with their file's size and time
  };
  for (const Case c : {Case{"listed numbers are the files' own", false, false, 1, 1},
                       Case{"listed numbers are made up", true, false, 3, 3},
                       Case{"the system copies instead of renaming", false, true, 3, 3}}) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) tree.File(std::string("src/") + name, name);
    tree.Folder("dst");
    const auto before = tree.Snapshot("src");
    std::map<std::string, std::uint64_t> inode;
    for (const auto& [name, content] : before) {
      struct stat st {};
      ASSERT_EQ(::stat(tree.Path("src/" + name).c_str(), &st), 0);
      inode[name] = st.st_ino;
    }
    ListingFileSystem real;
    real.madeUpNumbers = c.madeUpNumbers;
    real.otherDevice = c.copies;
    int error = 0;
    auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    {
      JournalingFileSystem fs(real, *writer);
      fs::Dir src = fs::kNoDir, dst = fs::kNoDir;
      ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("src"), true, src), 0);
      ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("dst"), true, dst), 0);
      std::vector<fs::Entry> entries;
      ASSERT_EQ(fs.ListFolder(src, entries), 0);
      ASSERT_EQ(entries.size(), 3u);
      for (const fs::Entry& e : entries) EXPECT_EQ(fs.Move(src, e.name, dst, e.name), 0) << e.name;
      fs.CloseFolder(src);
      fs.CloseFolder(dst);
    }
    const std::string path = writer->Path();
    writer.reset();
    EXPECT_EQ(real.identified, c.looks);
    JournalContents j;
    ASSERT_TRUE(ReadJournal(path, j));
    int moves = 0, sized = 0;
    for (const JournalRecord& r : j.records) {
      if (r.kind != JournalRecord::Kind::Move) continue;
      ++moves;
      const std::string name = r.path.substr(r.path.rfind('/') + 1);
      SCOPED_TRACE(name);
      EXPECT_EQ(r.inode, inode[name]);
      if (r.size >= 0) {
        ++sized;
        EXPECT_EQ(r.size, static_cast<std::int64_t>(name.size()));
      }
    }
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(sized, c.sized);
    // Another photo takes one gathered name, as a user's save would: it stays.
    ASSERT_EQ(tree.Read("dst/b.jpg"), "b.jpg");
    tree.File("dst/new.jpg", "another photo");
    ASSERT_EQ(::rename(tree.Path("dst/new.jpg").c_str(), tree.Path("dst/b.jpg").c_str()), 0);
    fs::NativeFileSystem undoFs;
    const UndoOutcome out = UndoJournal(j, undoFs);
    EXPECT_EQ(out.restored, 2u);
    ASSERT_EQ(out.left.size(), 1u);
    EXPECT_EQ(out.left[0].path, tree.Path("dst/b.jpg"));
    EXPECT_EQ(tree.Read("dst/b.jpg"), "another photo");
    EXPECT_EQ(tree.Read("src/a.jpg"), "a.jpg");
    EXPECT_EQ(tree.Read("src/c.jpg"), "c.jpg");
    EXPECT_FALSE(tree.Exists("src/b.jpg"));
  }
}
#endif

#ifndef _WIN32
TEST(Journal, AMoveThatCopiedIsToldByItsSizeAndTimeNotByANumberGivenAgain) {
  // A move between two mounts copies and then deletes its source, whose number the
  // system may give to a file saved afterwards: at the destination, such a file has the
  // recorded number and is still not the one moved. The size and time tell.
  const struct {
    const char* what;
    bool sameSizeAndTime;
    bool restored;
  } cases[] = {{"the file moved", true, true}, {"a later file with the source's number", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.Folder("src");
    tree.File("dst/b.jpg", "another photo");
    struct stat st {};
    ASSERT_EQ(::stat(tree.Path("dst/b.jpg").c_str(), &st), 0);
    JournalRecord moved;
    moved.kind = JournalRecord::Kind::Move;
    moved.path = tree.Path("src/b.jpg");
    moved.target = tree.Path("dst/b.jpg");
    moved.device = static_cast<std::uint64_t>(st.st_dev);
    moved.inode = static_cast<std::uint64_t>(st.st_ino);
    moved.size = c.sameSizeAndTime ? st.st_size : 5;
    moved.modified = c.sameSizeAndTime ? FileTime{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)}
                                       : FileTime{st.st_mtim.tv_sec - 3600, 0};
    JournalContents j;
    j.records.push_back(moved);
    fs::NativeFileSystem fs;
    const UndoOutcome out = UndoJournal(j, fs);
    EXPECT_EQ(out.restored, c.restored ? 1u : 0u);
    EXPECT_EQ(out.left.size(), c.restored ? 0u : 1u);
    EXPECT_EQ(tree.Exists("src/b.jpg"), c.restored);
    EXPECT_EQ(tree.Exists("dst/b.jpg"), !c.restored);
  }
}
#endif

// A process number that no process has now: that of a program that has ended.
std::uint64_t EndedProcess() {
#ifdef _WIN32
  test::Process child({"cmd.exe", "/c", "exit 0"});
#else
  test::Process child({"true"});
#endif
  const auto pid = static_cast<std::uint64_t>(child.pid());
  child.Wait();
  return pid;
}

// A run renaming in place tries each file's own name as it would any other: the rename
// refuses, as the name is taken. A run cut as that rename returned leaves the record
// without its failure; neither an undo nor the next run's tidying of the cut run may then
// take the file, which is the only copy and never left its place.
TEST(Journal, AMoveOntoTheFilesOwnNameIsUndoneByLeavingTheFile) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut as the rename returned" : "ended, the failure unwritten");
    test::TempTree tree;
    tree.File("src/IMG000000.jpg", "the only photo");
    fs::NativeFileSystem real;
    fs::Dir src = fs::kNoDir;
    ASSERT_EQ(real.OpenFolder(fs::kCurrentDir, tree.Path("src"), true, src), 0);
    fs::FileIdentity id;
    ASSERT_EQ(real.Identify(src, "IMG000000.jpg", id), 0);
    real.CloseFolder(src);
    int error = 0;
    auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    const std::int32_t folder = writer->DeclareFolder(kNoFolder, tree.Path("src"));
    const SourceTimes times{id.modified, id.changed};
    ASSERT_EQ(writer->Add(JournalRecord::Kind::Move, {folder, "IMG000000.jpg"}, {folder, "IMG000000.jpg"}, id.size,
                          id.modified, 0, id.device, id.inode, &times),
              0);
    const std::string path = writer->Path();
    writer.reset();
    if (cut) {
      std::string text;
      {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      ASSERT_GE(text.size(), 4u);
      ASSERT_EQ(text.substr(text.size() - 4), "end\n");
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() - 4);
      RemoveCutRunLeftovers(path, real);
      EXPECT_EQ(tree.Read("src/IMG000000.jpg"), "the only photo");
    }
    JournalContents j;
    ASSERT_TRUE(ReadJournal(path, j));
    ASSERT_EQ(j.complete, !cut);
    const UndoOutcome out = UndoJournal(j, real);
    EXPECT_EQ(out.restored, 0u);
    EXPECT_EQ(out.copiesDeleted, 0u);
    EXPECT_TRUE(out.left.empty());
    EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"IMG000000.jpg"});
    EXPECT_EQ(tree.Read("src/IMG000000.jpg"), "the only photo");
  }
}

// Every reason an undo gives for what it left is in words: its own say the thing was left
// as it is, the layer's and the system's say what went wrong; never "Unknown error".
TEST(Journal, WhatAnUndoLeftIsSaidInWords) {
  const struct {
    int error;
    const char* words;
  } cases[] = {
      {kChangedSinceRun, "left as it is"},
      {kSourceNotThere, "left as it is"},
      {kSourceNotCopied, "left as it is"},
      {fs::kChangedWhileCopied, "changed while it was being copied"},
      {fs::kChangedSinceCopied | fs::kCopyKept, "changed since it was copied; source kept beside its copy"},
      {fs::kNameRefused, "does not accept this name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string reason = UndoLeftReason(c.error);
    EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
    EXPECT_EQ(reason.find("Unknown error"), std::string::npos) << reason;
  }
}

TEST(Journal, TemporariesOfRunsThatEndedGoAndNothingElse) {
  const std::uint64_t ended = EndedProcess();
  ASSERT_FALSE(platform::ProcessRunning(ended));
  ASSERT_TRUE(platform::ProcessRunning(platform::ProcessId()));
  const std::string dead = std::to_string(ended);
  const std::string self = std::to_string(platform::ProcessId());
  test::TempTree tree;
  const std::vector<std::string> gone = {".zelmor-" + dead + "-0.part", ".zelmor-" + dead + "-17.part"};
  const std::vector<std::string> kept = {
      ".zelmor-" + self + "-3.part",  // this process's own, being written
      ".zelmor-1" + dead + "-0.part" + ".jpg", "x.zelmor-" + dead + "-0.part", ".zelmor-0" + dead + "-0.part",
      ".zelmor-" + dead + "-.part", ".zelmor--0.part", ".zelmor-" + dead + "-0x.part", ".zelmor-" + dead + ".part",
      "photo.jpg"};
  for (const auto& name : gone) tree.File(name);
  for (const auto& name : kept) tree.File(name);
  tree.File(".zelmor-" + dead + "-5.part/inside.jpg");  // a folder is no temporary
  fs::NativeFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root(), true, dir), 0);
  fs::FolderHandle handle(fs, dir);
  EXPECT_EQ(fs.RemoveLeftTemporaries(dir), gone.size());
  std::vector<std::string> expected = kept;
  expected.push_back(".zelmor-" + dead + "-5.part/inside.jpg");
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> files = tree.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
  // The plan of a dry run removes nothing.
  tree.File(gone[0]);
  fs::PlanFileSystem plan;
  fs::Dir planned = fs::kNoDir;
  ASSERT_EQ(plan.OpenFolder(fs::kCurrentDir, tree.root(), true, planned), 0);
  EXPECT_EQ(plan.RemoveLeftTemporaries(planned), 0u);
  plan.CloseFolder(planned);
  EXPECT_TRUE(tree.Exists(gone[0]));

  std::uint64_t process = 0;
  EXPECT_TRUE(fs::TemporaryProcess(fs::TemporaryName(4294967295u, 12), process));
  EXPECT_EQ(process, 4294967295u);
  EXPECT_TRUE(fs::IsTemporaryOf(gone[1], ended));
  EXPECT_FALSE(fs::IsTemporaryOf(gone[1], ended + 1));
}


#ifndef _WIN32
// On a file system without rename flags or links, the names reserved for the run's files
// are written down before each is taken; the marks of a failed change still speak of its
// record; and an undo puts the tree back with nothing reserved left.
TEST(Journal, ReservedNamesAreWrittenDownAndAnUndoLeavesNoneOfThem) {
  test::TempTree tree;
  tree.File("src/a.jpg", "A");
  tree.File("src/b.jpg", "B");
  tree.File("src/c.jpg", "C");
  tree.File("dst/taken.jpg", "mine");
  const auto before = tree.Snapshot();
  test::HookedFileSystem real;
  real.linkless = true;
  int error = 0;
  auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
  ASSERT_TRUE(writer) << error;
  {
    JournalingFileSystem fs(real, *writer);
    fs::Dir src = fs::kNoDir, dst = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("src"), true, src), 0);
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("dst"), true, dst), 0);
    EXPECT_EQ(fs.Move(src, "a.jpg", dst, "a.jpg"), 0);
    fs::FileIdentity id;
    EXPECT_EQ(fs.Copy(src, "b.jpg", dst, "b.jpg", id), 0);
    EXPECT_EQ(fs.Move(src, "c.jpg", dst, "taken.jpg"), EEXIST);
    fs.CloseFolder(src);
    fs.CloseFolder(dst);
  }
  const std::string path = writer->Path();
  writer.reset();
  JournalContents j;
  ASSERT_TRUE(ReadJournal(path, j));
  ASSERT_EQ(j.reservations.size(), 3u);
  EXPECT_EQ(j.FullPath(j.reservations[0].folder, j.reservations[0].name), tree.Path("dst/a.jpg"));
  EXPECT_EQ(j.FullPath(j.reservations[1].folder, j.reservations[1].name), tree.Path("dst/b.jpg"));
  EXPECT_EQ(j.FullPath(j.reservations[2].folder, j.reservations[2].name), tree.Path("dst/taken.jpg"));
  EXPECT_TRUE(j.reservations[0].made);
  EXPECT_TRUE(j.reservations[1].made);
  EXPECT_FALSE(j.reservations[2].made);  // the name was taken: nothing was made
  // The move, where the copy's temporaries may be, the copy, the refused move.
  ASSERT_EQ(j.records.size(), 4u);
  EXPECT_FALSE(j.records[0].failed);
  ASSERT_EQ(j.records[2].kind, JournalRecord::Kind::Copy);
  EXPECT_FALSE(j.records[2].failed);
  EXPECT_EQ(j.records[2].size, 1);  // the copy's facts, written after its reservation
  EXPECT_TRUE(j.records[3].failed);
  fs::NativeFileSystem undoFs;
  const UndoOutcome out = UndoJournal(j, undoFs);
  EXPECT_TRUE(out.left.empty());
  EXPECT_EQ(out.restored, 1u);
  EXPECT_EQ(out.copiesDeleted, 1u);
  EXPECT_EQ(out.temporariesRemoved, 0u);
  tree.Folder("j");
  auto after = tree.Snapshot();
  std::erase_if(after, [](const auto& e) { return e.first.rfind("j/", 0) == 0; });
  EXPECT_EQ(after, before);
}

// A run cut between the reservation and the rename over it leaves an empty file under a
// final name. Its undo, and the next run, remove it; never an empty file that was not
// the run's (its making not written down, or another time), nor one written to since.
TEST(Journal, AReservationACutRunLeftGoesAndNothingElse) {
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "next run");
    test::TempTree tree;
    tree.File("src/a.jpg", "A");
    tree.Folder("dst");
    int error = 0;
    std::string path;
    {
      auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
      ASSERT_TRUE(writer) << error;
      path = writer->Path();
      // Reserved by the run: an empty file of the time written down.
      writer->Add({JournalRecord::Kind::Copy, tree.Path("src/a.jpg"), tree.Path("dst/a.jpg"), 1, {1700000000, 0}});
      ASSERT_EQ(writer->AddReserving({kNoFolder, tree.Path("dst/a.jpg")}), 0);
      tree.File("dst/a.jpg", "");
      fs::FileIdentity made;
      fs::NativeFileSystem native;
      ASSERT_EQ(native.Identify(fs::kCurrentDir, tree.Path("dst/a.jpg"), made), 0);
      ASSERT_EQ(writer->AddReserved(made.modified), 0);
      // Its making never written down: it may be someone else's empty file.
      ASSERT_EQ(writer->AddReserving({kNoFolder, tree.Path("dst/b.jpg")}), 0);
      tree.File("dst/b.jpg", "");
      // Written to since it was reserved.
      ASSERT_EQ(writer->AddReserving({kNoFolder, tree.Path("dst/c.jpg")}), 0);
      tree.File("dst/c.jpg", "");
      ASSERT_EQ(native.Identify(fs::kCurrentDir, tree.Path("dst/c.jpg"), made), 0);
      ASSERT_EQ(writer->AddReserved(made.modified), 0);
      tree.File("dst/c.jpg", "saved since");
      // Another empty file of another time under a reserved name.
      ASSERT_EQ(writer->AddReserving({kNoFolder, tree.Path("dst/d.jpg")}), 0);
      ASSERT_EQ(writer->AddReserved(FileTime{1600000000, 5}), 0);
      tree.File("dst/d.jpg", "");
      ASSERT_EQ(writer->MarkFailed(EIO), 0);
    }
    JournalContents j;
    ASSERT_TRUE(ReadJournal(path, j));
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_TRUE(j.records[0].failed);  // the mark after the reservations is the copy's
    fs::NativeFileSystem fs;
    std::uint64_t removed = 0;
    if (undo) {
      const UndoOutcome out = UndoJournal(j, fs);
      EXPECT_TRUE(out.left.empty());
      removed = out.temporariesRemoved;
    } else {
      removed = RemoveCutRunLeftovers(path, fs);
    }
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(tree.Exists("dst/a.jpg"));
    EXPECT_EQ(tree.Read("dst/b.jpg"), "");
    EXPECT_EQ(tree.Read("dst/c.jpg"), "saved since");
    EXPECT_EQ(tree.Read("dst/d.jpg"), "");
    EXPECT_EQ(tree.Read("src/a.jpg"), "A");
  }
}

// Empty photos moved onto a file system that reserves names: each is renamed over its
// reservation and is then an empty file under the reserved name, with, where the file
// system keeps whole seconds, the reservation's very time. It is told from an unused
// reservation by what the journal proves, not by that time: an undo brings each back,
// and the next run after a cut leaves them. A reservation whose move never happened (its
// source, as recorded, still under its name) goes, an empty source's too.
TEST(Journal, MovedEmptyFilesAreNoReservationsWhateverTheirTime) {
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "next run");
    test::TempTree tree;
    for (const char* name : {"e1.jpg", "e2.jpg", "e3.jpg"}) tree.File(std::string("src/") + name, "");
    tree.File("src/full.jpg", "F");
    tree.File("src/left.jpg", "");
    tree.Folder("dst");
    const auto before = tree.Snapshot();
    test::HookedFileSystem real;
    real.linkless = true;
    int error = 0;
    auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    {
      JournalingFileSystem fs(real, *writer);
      fs::Dir src = fs::kNoDir, dst = fs::kNoDir;
      ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("src"), true, src), 0);
      ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("dst"), true, dst), 0);
      for (const char* name : {"e1.jpg", "full.jpg", "e2.jpg", "e3.jpg"}) EXPECT_EQ(fs.Move(src, name, dst, name), 0);
      fs.CloseFolder(src);
      fs.CloseFolder(dst);
    }
    // A move cut after its reservation was made and written down, before the rename.
    fs::NativeFileSystem native;
    fs::FileIdentity left;
    ASSERT_EQ(native.Identify(fs::kCurrentDir, tree.Path("src/left.jpg"), left), 0);
    const SourceTimes leftTimes{left.modified, left.changed};
    ASSERT_EQ(writer->Add(JournalRecord::Kind::Move, {kNoFolder, tree.Path("src/left.jpg")},
                          {kNoFolder, tree.Path("dst/left.jpg")}, 0, left.modified, -1, left.device, left.inode,
                          &leftTimes),
              0);
    ASSERT_EQ(writer->AddReserving({kNoFolder, tree.Path("dst/left.jpg")}), 0);
    tree.File("dst/left.jpg", "");
    fs::FileIdentity reserved;
    ASSERT_EQ(native.Identify(fs::kCurrentDir, tree.Path("dst/left.jpg"), reserved), 0);
    ASSERT_EQ(writer->AddReserved(reserved.modified), 0);
    const std::string path = writer->Path();
    writer.reset();
    JournalContents j;
    ASSERT_TRUE(ReadJournal(path, j));
    ASSERT_EQ(j.reservations.size(), 5u);
    // Each moved file stamped with its reservation's time, as a file system of whole
    // seconds may show both.
    for (const JournalReservation& r : j.reservations) {
      ASSERT_TRUE(r.made);
      const std::string at = j.FullPath(r.folder, r.name);
      const struct timespec times[2] = {{r.modified.sec, r.modified.nsec}, {r.modified.sec, r.modified.nsec}};
      ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, 0), 0) << at;
    }
    if (undo) {
      const UndoOutcome out = UndoJournal(j, native);
      for (const RunFailure& f : out.left) ADD_FAILURE() << "left " << f.path << ": " << f.action;
      EXPECT_EQ(out.restored, 4u);
      EXPECT_EQ(out.temporariesRemoved, 1u);
      tree.Folder("j");
      auto after = tree.Snapshot();
      std::erase_if(after, [](const auto& e) { return e.first.rfind("j/", 0) == 0; });
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(RemoveCutRunLeftovers(path, native), 1u);
      EXPECT_EQ(tree.Files("dst"), (std::vector<std::string>{"e1.jpg", "e2.jpg", "e3.jpg", "full.jpg"}));
      EXPECT_EQ(tree.Read("src/left.jpg"), "");
    }
  }
}

// A run killed while it writes its journal: as soon as its process is reaped, its undo
// may begin and the next run finds it cut short. The system lets go of the journal's
// hold a moment after it reports the death; that moment is waited for, not taken for a
// run still going.
TEST(Journal, AKilledRunIsCutShortAsSoonAsItIsReaped) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE(attempt);
    test::TempTree tree;
    tree.Folder("dst");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int error = 0;
      JournalHead head;
      head.process = static_cast<std::uint64_t>(::getpid());
      auto writer = JournalWriter::Create(tree.Path("j"), head, error);
      if (writer == nullptr) ::_exit(2);
      writer->Add(JournalRecord::Kind::MakeFolder, {kNoFolder, tree.Path("dst/000000")});
      ::mkdir(tree.Path("dst/000000").c_str(), 0755);
      // A run has threads of its own (readers, writers of copies), whose ends the system
      // reports before it has let go of all the process held.
      std::vector<std::thread> workers;
      for (int i = 0; i < 8; ++i) {
        workers.emplace_back([] {
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
      }
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(FindCutRuns(tree.Path("j")).size(), 1u);
    const std::vector<std::string> journals = ListJournals(tree.Path("j"));
    ASSERT_EQ(journals.size(), 1u);
    fs::NativeFileSystem native;
    const UndoRunResult undone = UndoRun(journals[0], native, true);
    EXPECT_EQ(undone.start, UndoRunResult::Start::Done);
    EXPECT_EQ(undone.outcome.foldersRemoved, 1u);
    if (testing::Test::HasFailure()) return;
  }
}

// One undo of a run at a time: while another holds the journal, an undo refuses and
// changes nothing; once that one is done, the run can be undone.
TEST(Journal, AnUndoWhileAnotherUndoesTheSameRunRefuses) {
  test::TempTree tree;
  tree.File("dst/IMG000000.jpg", "photo");
  tree.Folder("src");
  int error = 0;
  std::string path;
  {
    auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    path = writer->Path();
    writer->Add(JournalRecord::Kind::Move, {kNoFolder, tree.Path("src/a.jpg")}, {kNoFolder, tree.Path("dst/IMG000000.jpg")});
  }
  fs::NativeFileSystem native;
  {
    platform::RecordFileHold other;
    ASSERT_EQ(other.Take(path), 0);
    const UndoRunResult refused = UndoRun(path, native, true);
    EXPECT_EQ(refused.start, UndoRunResult::Start::BeingUndone);
    EXPECT_EQ(tree.Read("dst/IMG000000.jpg"), "photo");
    // Reading it, as a listing does, is no hold.
    JournalContents read;
    EXPECT_TRUE(ReadJournal(path, read));
  }
  const UndoRunResult undone = UndoRun(path, native, true);
  EXPECT_EQ(undone.start, UndoRunResult::Start::Done);
  EXPECT_TRUE(undone.marked);
  EXPECT_EQ(tree.Read("src/a.jpg"), "photo");
  EXPECT_EQ(UndoRun(path, native, true).start, UndoRunResult::Start::UndoneAlready);
}

// A run cut after the empty file that reserves a name was made and before that was
// written down: the journal ends on the reservation. The empty file is the run's when it
// was stamped as the reservation was about to be made, and then goes with the undo and
// with the next run's clean-up; an empty file stamped well before was there first (it
// made the reservation fail), and a reservation that is not the journal's last word, or
// whose change was marked failed, or that an older journal wrote without its moment,
// proves nothing: their files stay, and the undo says so.
TEST(Journal, AReservationCutBeforeItWasWrittenDownGoesOnlyWhenItIsTheRuns) {
  const struct {
    const char* what;
    std::time_t stampedAgo;  // the empty file's time, before now
    bool markedFailed;
    bool lineOfOldForm;
    bool moreAfter;  // another record follows the reservation
    bool removed;
  } cases[] = {
      {"made by the run", 0, false, false, false, true},
      {"stamped a second early, as FAT keeps it", 1, false, false, false, true},
      {"there an hour before", 3600, false, false, false, false},
      {"its making marked failed", 0, true, false, false, false},
      {"written by an older version", 0, false, true, false, false},
      {"the run went on after it", 0, false, false, true, false},
  };
  for (const auto& c : cases) {
    for (const bool undo : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (undo ? ", undo" : ", next run"));
      test::TempTree tree;
      tree.File("src/a.jpg", "A");
      tree.Folder("dst");
      int error = 0;
      std::string path;
      {
        auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
        ASSERT_TRUE(writer) << error;
        path = writer->Path();
        ASSERT_EQ(writer->Add({JournalRecord::Kind::Copy, tree.Path("src/a.jpg"), tree.Path("dst/a.jpg"), 1,
                               {1700000000, 0}}),
                  0);
        ASSERT_EQ(writer->AddReserving({kNoFolder, tree.Path("dst/a.jpg")}), 0);
        tree.File("dst/a.jpg", "");
        // The precise clock, as the journal reads it: time() may lag it by a tick.
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        if (c.stampedAgo != 0) tree.SetModified("dst/a.jpg", now - c.stampedAgo);
        if (c.markedFailed) {
          ASSERT_EQ(writer->MarkFailed(EEXIST), 0);
        }
        if (c.moreAfter) {
          ASSERT_EQ(writer->Add(JournalRecord::Kind::MakeFolder, {kNoFolder, tree.Path("dst/x")}), 0);
        }
      }
      // Killed there: the journal as the run left it has no end.
      const std::string rel = path.substr(tree.root().size() + 1);
      std::string text = tree.Read(rel);
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
      ASSERT_EQ(text.substr(text.size() - 4), "end\n");
      text.resize(text.size() - 4);
      if (c.lineOfOldForm) {
        // The same journal as an older version wrote it: the reservation without its moment.
        const std::size_t end = text.find('\n', text.find("reserve\t"));
        const std::size_t tab = text.rfind('\t', end);
        text.erase(tab, end - tab);
      }
      tree.File(rel, text);
      JournalContents j;
      ASSERT_TRUE(ReadJournal(path, j));
      ASSERT_FALSE(j.complete);
      ASSERT_EQ(j.reservations.size(), 1u);
      EXPECT_FALSE(j.reservations[0].made);
      fs::NativeFileSystem fs;
      std::uint64_t removed = 0;
      if (undo) {
        const UndoOutcome out = UndoJournal(j, fs);
        removed = out.temporariesRemoved;
        // A file that stays is the copy's record's to speak of, unless that change failed.
        EXPECT_EQ(out.left.size(), c.removed || c.markedFailed ? 0u : 1u);
      } else {
        removed = RemoveCutRunLeftovers(path, fs);
      }
      EXPECT_EQ(removed, c.removed ? 1u : 0u);
      EXPECT_EQ(tree.Exists("dst/a.jpg"), !c.removed);
      EXPECT_EQ(tree.Read("src/a.jpg"), "A");
    }
  }
}
#endif


#ifndef _WIN32
// FAT keeps modification times to two seconds, and a FUSE mount may show the time a copy
// was given until it reads its own back: a copy whose time differs from the recorded one
// by less than that is still the run's and goes at an undo; one whose time moved further
// (a copy edited since, of the same size) stays.
TEST(Journal, ACopyWhoseTimeTheFileSystemRoundedIsStillTheRuns) {
  const struct {
    const char* what;
    std::int64_t secondsOff;  // the copy's time now, against the one recorded
    bool deleted;
  } cases[] = {
      {"as recorded", 0, true},
      {"rounded down to two seconds", -1, true},
      {"rounded up", 1, true},
      {"changed since", 3, false},
      {"changed since, earlier", -5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.File("src/a.jpg", "photo");
    tree.File("dest/a.jpg", "photo");
    constexpr std::time_t kRecorded = 1700000001;
    tree.SetModified("dest/a.jpg", static_cast<std::time_t>(kRecorded + c.secondsOff));
    int error = 0;
    std::string path;
    {
      auto writer = JournalWriter::Create(tree.Path("j"), JournalHead{}, error);
      ASSERT_TRUE(writer) << error;
      path = writer->Path();
      writer->Add({JournalRecord::Kind::Copy, tree.Path("src/a.jpg"), tree.Path("dest/a.jpg"), 5, {kRecorded, 500000000}});
    }
    JournalContents j;
    ASSERT_TRUE(ReadJournal(path, j));
    fs::NativeFileSystem fs;
    const UndoOutcome out = UndoJournal(j, fs);
    EXPECT_EQ(out.copiesDeleted, c.deleted ? 1u : 0u);
    EXPECT_EQ(out.left.size(), c.deleted ? 0u : 1u);
    EXPECT_EQ(tree.Exists("dest/a.jpg"), !c.deleted);
    EXPECT_EQ(tree.Read("src/a.jpg"), "photo");
  }
}
#endif

// The real layer, where the files whose names end in `blind` get no identity: the look
// answers without size or number (`blindError` 0), as a layer that cannot tell, or fails
// (an unreadable entry); and the files whose names end in `unreadable` cannot be opened.
class BlindFileSystem : public test::ForwardingFileSystem {
 public:
  std::string blind = "(none)";
  int blindError = 0;
  std::string unreadable = "(none)";
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    if (EndsWith(name, blind)) {
      id = fs::FileIdentity{};
      return blindError;
    }
    return real.Identify(dir, name, id);
  }
  int OpenToRead(fs::Dir dir, const std::string& path, std::unique_ptr<fs::FileReader>& reader) override {
    return EndsWith(path, unreadable) ? EACCES : real.OpenToRead(dir, path, reader);
  }

 private:
  static bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
};

// An undo deletes a copy only while the bytes it holds are proved to exist at its source:
// the very file the run read, or one equal to it, read in full. A source or a copy whose
// identity the layer cannot tell, or a source that cannot be read, proves nothing: the
// copy stays, and the undo says why. The same for a move to another file system whose
// source stayed, which left a copy.
TEST(Journal, ACopyWhoseSourceCannotBeToldStays) {
  const struct {
    const char* what;
    JournalRecord::Kind kind;
    bool sourceRecorded;  // the journal holds the source's number and times
    const char* blind;
    int blindError;
    const char* unreadable;
    bool deleted;
    const char* why;  // in the action left
  } cases[] = {
      {"every file told", JournalRecord::Kind::Copy, true, "(none)", 0, "(none)", true, ""},
      {"told by its bytes", JournalRecord::Kind::Copy, false, "(none)", 0, "(none)", true, ""},
      {"the source without identity", JournalRecord::Kind::Copy, true, "a.jpg", 0, "(none)", false,
       "what its source " },
      {"the look at the source fails", JournalRecord::Kind::Copy, true, "a.jpg", EIO, "(none)", false,
       "what its source "},
      {"the copy without identity", JournalRecord::Kind::Copy, true, "IMG000000.jpg", 0, "(none)", false,
       "what it is cannot be told"},
      {"the source unreadable", JournalRecord::Kind::Copy, false, "(none)", 0, "a.jpg", false,
       "cannot be compared with its source"},
      {"a move that copied, its source without identity", JournalRecord::Kind::Move, true, "a.jpg", 0, "(none)", false,
       "what its source "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.File("src/a.jpg", "photo");
    tree.File("dest/IMG000000.jpg", "photo");
    fs::NativeFileSystem native;
    fs::FileIdentity source, copy;
    ASSERT_EQ(native.Identify(fs::kCurrentDir, tree.Path("src/a.jpg"), source), 0);
    ASSERT_EQ(native.Identify(fs::kCurrentDir, tree.Path("dest/IMG000000.jpg"), copy), 0);
    JournalRecord r;
    r.kind = c.kind;
    r.path = tree.Path("src/a.jpg");
    r.target = tree.Path("dest/IMG000000.jpg");
    r.size = copy.size;
    r.modified = copy.modified;
    if (c.sourceRecorded) {
      r.device = source.device;
      r.inode = source.inode;
      r.sourceTimesKnown = true;
      r.sourceModified = source.modified;
      r.sourceChanged = source.changed;
    }
    JournalContents j;
    j.records.push_back(r);
    BlindFileSystem fs;
    fs.blind = c.blind;
    fs.blindError = c.blindError;
    fs.unreadable = c.unreadable;
    const UndoOutcome out = UndoJournal(j, fs);
    EXPECT_EQ(out.copiesDeleted, c.deleted ? 1u : 0u);
    EXPECT_EQ(tree.Exists("dest/IMG000000.jpg"), !c.deleted);
    EXPECT_EQ(tree.Read("src/a.jpg"), "photo");
    if (!c.deleted) {
      EXPECT_EQ(out.left.size(), 1u);
      for (const RunFailure& left : out.left) {
        EXPECT_EQ(left.path, tree.Path("dest/IMG000000.jpg"));
        EXPECT_NE(left.action.find(c.why), std::string::npos) << left.action;
      }
      if (tree.Exists("dest/IMG000000.jpg")) {
        EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "photo");
      }
    } else {
      EXPECT_TRUE(out.left.empty());
    }
  }
}

}  // namespace
}  // namespace zelmor
