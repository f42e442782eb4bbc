#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#ifdef _WIN32
#include "engine/platform/Platform.h"
#include "engine/platform/WindowsText.h"
#endif
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Snapshot = std::map<std::string, std::string>;

struct UndoFixture {
  UndoFixture() {
    for (const char* f : {"src/a.jpg", "src/b.png", "src/keep.txt", "src/P/Q/R/r.jpg", "src/P/p.jpg",
                          "src/S/s.jpg", "src/S/note.txt", "src/T/x.jpg", "src/T/y.jpg", "src/T/z.jpg"}) {
      tree.File(f);
    }
    tree.Folder("src/empty");
    tree.File("dest/IMG000001.jpg", "resident");
  }
  void Settings(const std::string& parameters) {
    config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nDelFolder=1\r\nPartition=2\r\n" + parameters +
                                  "[Strings]\r\nIMG\r\njpg;png\r\n" + tree.Path("dest") + "\r\n[Folders]\r\n1" +
                                  tree.Path("src") + "\r\n");
  }
  test::ProcessResult Run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
    return test::RunProcess(args);
  }
  test::TempTree tree;
  test::TempTree config;
};

// Checks what a run that stopped because its journal's disk was full says: its own exit
// status, and why, in its JSON and on stderr. Returns how many files it moved.
std::size_t MovedByARunStoppedByItsJournal(int exitCode, const std::string& out, const std::string& err) {
  EXPECT_EQ(exitCode, 1) << err;
  EXPECT_NE(out.find("\"journalError\":{\"errno\":" + std::to_string(ENOSPC)), std::string::npos) << out;
  EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
  const std::size_t at = out.find("\"moved\":");
  return at == std::string::npos ? 0 : std::stoul(out.substr(at + 8));
}

TEST(Undo, EveryModeRoundTrips) {
  for (const char* parameters : {"ExtMode=0\r\n", "ExtMode=1\r\n", "ExtMode=2\r\n", "ExtMode=0\r\nMoveFile=0\r\n",
                                 "ExtMode=2\r\nMoveFile=0\r\nNumbering=0\r\n",
                                 // By date: folders of the day made, serials in date order.
                                 "ExtMode=0\r\nSerialOrder=1\r\nFolderLayout=2\r\n",
                                 "ExtMode=2\r\nSerialOrder=1\r\nFolderLayout=1\r\n",
                                 "ExtMode=1\r\nFolderLayout=3\r\n", "ExtMode=0\r\nMoveFile=0\r\nSerialOrder=1\r\n"}) {
    SCOPED_TRACE(parameters);
    UndoFixture f;
    f.Settings(parameters);
    const Snapshot before = f.tree.Snapshot();
    auto run = f.Run();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(f.tree.Snapshot(), before);
    const auto dry = f.Run({"--undo", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("restored"), std::string::npos);
    const auto undo = f.Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(f.tree.Snapshot(), before) << undo.out;
    // An undone run cannot be undone again.
    EXPECT_EQ(f.Run({"--undo"}).exitCode, 2);
    const auto list = f.Run({"--journal-list"});
    EXPECT_NE(list.out.find("undone"), std::string::npos) << list.out;
  }
}

TEST(Undo, ATakenSourcePathAndAChangedCopyAreLeft) {
  UndoFixture f;
  f.Settings("ExtMode=0\r\n");
  ASSERT_EQ(f.Run().exitCode, 0);
  f.tree.File("src/a.jpg", "someone else's new file");
  // The second run copies; one copy is changed afterwards.
  f.tree.File("src/T/w.jpg");
  f.Settings("ExtMode=1\r\nDelFolder=0\r\nnInit=100\r\n");
  ASSERT_EQ(f.Run().exitCode, 0);
  const std::string copy = "dest/000050/IMG000100.jpg";
  ASSERT_TRUE(f.tree.Exists(copy));
  f.tree.File(copy, "edited by the user");
  const auto undoCopies = f.Run({"--undo"});
  EXPECT_EQ(undoCopies.exitCode, 1);
  EXPECT_NE(undoCopies.err.find(f.tree.Path(copy)), std::string::npos) << undoCopies.err;
  EXPECT_EQ(f.tree.Read(copy), "edited by the user");

  // Undo the first run by name: a.jpg's old place is taken, so its file stays gathered.
  std::string first;
  for (const auto& [name, content] : f.config.Snapshot("Zelmor.journal")) {
    if (first.empty() || name < first) first = name;
  }
  const auto undo = f.Run({"--undo", f.config.Path("Zelmor.journal/" + first)});
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_NE(undo.err.find("taken"), std::string::npos) << undo.err;
  EXPECT_EQ(f.tree.Read("src/a.jpg"), "someone else's new file");
  EXPECT_EQ(f.tree.Read("dest/000000/IMG000000.jpg"), "src/a.jpg");
  EXPECT_EQ(f.tree.Read("src/P/Q/R/r.jpg"), "src/P/Q/R/r.jpg");
  EXPECT_EQ(f.tree.Read("src/T/z.jpg"), "src/T/z.jpg");
}

// A file the user put where the run had put another is never taken for it, even of the
// same size.
TEST(Undo, AFileThatReplacedAMovedOneStays) {
  UndoFixture f;
  f.Settings("ExtMode=0\r\nPartition=0\r\nDelFolder=0\r\n");
  ASSERT_EQ(f.Run().exitCode, 0);
  ASSERT_EQ(f.tree.Read("dest/IMG000000.jpg"), "src/a.jpg");
  // Another photo of the same size, saved later under the gathered name.
  f.tree.File("dest/other", "src/x.jpg");
  f.tree.SetModified("dest/IMG000000.jpg", 1600000000);
  f.tree.SetModified("dest/other", 1600003600);
  ASSERT_EQ(std::remove(f.tree.Path("dest/IMG000000.jpg").c_str()), 0);
  ASSERT_EQ(std::rename(f.tree.Path("dest/other").c_str(), f.tree.Path("dest/IMG000000.jpg").c_str()), 0);
  const auto undo = f.Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_NE(undo.err.find("another file has this name since the run"), std::string::npos) << undo.err;
  EXPECT_NE(undo.out.find("left 1"), std::string::npos) << undo.out;
  EXPECT_FALSE(f.tree.Exists("src/a.jpg"));
  EXPECT_EQ(f.tree.Read("dest/IMG000000.jpg"), "src/x.jpg");
  EXPECT_EQ(f.tree.Read("src/b.png"), "src/b.png");  // the rest went back
}

// A copy is deleted by an undo only while its source holds the bytes it holds: the very
// file the run read, or one equal to it byte for byte. A source edited in place since
// the run, even to its old size and time, keeps its copy, which is then the only one of
// the photo as it was.
TEST(Undo, ACopyGoesOnlyWhileItsSourceHoldsItsBytes) {
  const struct {
    const char* what;
    const char* sourceNow;  // null: untouched
    bool timePutBack;       // the source's time set back to the one the run saw
    bool deleted;
  } cases[] = {
      {"untouched", nullptr, false, true},
      {"edited in place", "edited by the user, longer", false, false},
      {"edited in place to its old size, its time put back", "PHOTO ONE", true, false},
      {"written again with the same bytes", "photo one", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    test::TempTree config;
    tree.File("src/a.jpg", "photo one");
    tree.SetModified("src/a.jpg", 1600000000);
    tree.Folder("dest");
    config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nExtMode=1\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                  tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
    const std::vector<std::string> run = {ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")};
    ASSERT_EQ(test::RunProcess(run).exitCode, 0);
    ASSERT_EQ(tree.Read("dest/IMG000000.jpg"), "photo one");
    if (c.sourceNow != nullptr) tree.File("src/a.jpg", c.sourceNow);
    if (c.timePutBack) tree.SetModified("src/a.jpg", 1600000000);
    auto undoArgs = run;
    undoArgs.push_back("--undo");
    const auto undo = test::RunProcess(undoArgs);
    EXPECT_EQ(undo.exitCode, c.deleted ? 0 : 1) << undo.err;
    EXPECT_EQ(tree.Exists("dest/IMG000000.jpg"), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "photo one");
      EXPECT_NE(undo.err.find("is not the file that was copied, so the copy stays"), std::string::npos) << undo.err;
      EXPECT_NE(undo.out.find("copies deleted 0, folders removed 0, folders made 0, left 1"), std::string::npos) << undo.out;
    }
    EXPECT_EQ(tree.Read("src/a.jpg"), c.sourceNow != nullptr ? c.sourceNow : "photo one");
  }
}

#ifdef _WIN32
// Sets an environment variable of this process, and so of the runs it starts, while it
// lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::SetEnvironmentVariableA(name, value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableA(name_, nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// Writes a file by its "\\?\" path, which keeps a name such as "CON.jpg" a file's.
void PutExactly(const std::string& path, const std::string& content) {
  platform::Handle h(::CreateFileW(platform::LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(h.valid()) << path;
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &n, nullptr));
}

std::string GetExactly(const std::string& path) {
  platform::Handle h(::CreateFileW(platform::LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return "(none)";
  std::string data(4096, '\0');
  DWORD n = 0;
  if (!::ReadFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr)) return "(unreadable)";
  data.resize(n);
  return data;
}

// Photos named like devices, which a camera or another system may give: the run takes
// them by their "\\?\" names and gathers them under names of its own, and the undo
// gives each its name back the same way.
TEST(Undo, FilesNamedLikeDevicesGoBack) {
  const std::vector<std::string> names = {"CON.jpg", "nul.jpg", "AUX.JPG",    "COM1.jpg", "LPT1.jpg",
                                          "PRN.jpg", "CONIN$.jpg", "con.x.jpg", "plain.jpg"};
  test::TempTree tree;
  test::TempTree config;
  tree.Folder("src");
  tree.Folder("dest");
  for (const std::string& name : names) PutExactly(tree.Path("src") + "\\" + name, "photo " + name);
  config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
  const std::vector<std::string> run = {ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")};
  const auto first = test::RunProcess(run);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(tree.Files("dest").size(), names.size());
  auto undoArgs = run;
  undoArgs.push_back("--undo");
  const auto undo = test::RunProcess(undoArgs);
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("restored " + std::to_string(names.size()) + ", copies deleted 0"), std::string::npos)
      << undo.out;
  for (const std::string& name : names) EXPECT_EQ(GetExactly(tree.Path("src") + "\\" + name), "photo " + name) << name;
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{});
}

// A journal whose disk fills up part of the way stops its run before the next change:
// the run says so and fails, and its undo puts back everything it did. The disk is filled
// by the test build's record files, whose writes fail from a chosen record on as on a
// full disk.
TEST(Undo, AJournalThatFillsItsDiskStopsTheRunAndAllItDidIsUndone) {
  UndoFixture f;
  for (int d = 0; d < 20; ++d) {
    for (int i = 0; i < 40; ++i) f.tree.File("src/many/d" + std::to_string(d) + "/f" + std::to_string(i) + ".jpg");
  }
  f.Settings("ExtMode=0\r\nPartition=100\r\n");
  const Snapshot before = f.tree.Snapshot();
  const std::size_t files = f.tree.Files().size();
  test::ProcessResult run;
  {
    const ScopedVariable full("ZELMOR_TEST_RECORDS_FIT", "300");
    run = f.Run({"--json"});
  }
  // It stopped part of the way, and nothing it did after its journal's last record.
  const std::size_t moved = MovedByARunStoppedByItsJournal(run.exitCode, run.out, run.err);
  EXPECT_GT(moved, 100u);
  EXPECT_LT(moved, 300u);
  std::size_t gathered = 0;
  for (const std::string& path : f.tree.Files("dest")) {
    if (path.find("/IMG") != std::string::npos) ++gathered;
  }
  EXPECT_EQ(gathered, moved);
  EXPECT_EQ(f.tree.Files().size(), files);
  // The change whose record found the disk full was not made: its file is where it was.
  const std::string failed = "\"failures\":[{\"path\":\"";
  ASSERT_NE(run.out.find(failed), std::string::npos) << run.out;
  const std::size_t at = run.out.find(failed) + failed.size();
  std::string source = run.out.substr(at, run.out.find('"', at) - at);
  for (std::size_t i = source.find("\\\\"); i != std::string::npos; i = source.find("\\\\", i + 1)) source.erase(i, 1);
  EXPECT_NE(run.out.find("not done: the run's journal could not be written"), std::string::npos) << run.out;
  EXPECT_EQ(source.rfind(f.tree.Path("src"), 0), 0u) << source;
  platform::FileFacts facts;
  EXPECT_EQ(platform::LookAt(source, facts), 0) << source;

  const auto undo = f.Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("restored " + std::to_string(moved) + ","), std::string::npos) << undo.out;
  EXPECT_EQ(f.tree.Snapshot(), before);
}
#endif

#ifndef _WIN32
// Runs the fixture's settings and kills the run (SIGKILL) once it has made its third
// numbered folder; true when the kill hit a run at work.
bool KillOnceItsThirdFolderIsMade(UndoFixture& f) {
  test::Process run({ZELMOR_RUN_PATH, "--settings", f.config.Path("Zelmor.ini")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!f.tree.Exists("dest/000002") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.Signal(SIGKILL);
  return run.Wait().exitCode == 128 + SIGKILL;
}

// The next serial the settings file holds.
std::int64_t StoredSerial(const test::TempTree& config) {
  const std::string ini = config.Read("Zelmor.ini");
  const std::size_t at = ini.find("nInit=");
  return at == std::string::npos ? 0 : std::stoll(ini.substr(at + 6));
}

// A run killed mid-way is said by the next one, whose serials go on after the killed
// run's; once kept, it is said no more.
TEST(Undo, ACutRunIsSaidAndItsSerialsAreNotGivenAgain) {
  UndoFixture f;
  for (int d = 0; d < 20; ++d) {
    for (int i = 0; i < 40; ++i) f.tree.File("src/many/d" + std::to_string(d) + "/f" + std::to_string(i) + ".jpg");
  }
  f.Settings("ExtMode=0\r\nPartition=100\r\nnInit=7\r\n");
  ASSERT_TRUE(KillOnceItsThirdFolderIsMade(f));
  ASSERT_EQ(StoredSerial(f.config), 7);
  // A dry run says it and changes nothing.
  const auto dry = f.Run({"--dry-run"});
  EXPECT_NE(dry.err.find("was cut short"), std::string::npos) << dry.err;
  EXPECT_EQ(StoredSerial(f.config), 7);

  const auto next = f.Run();
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_NE(next.err.find("was cut short"), std::string::npos) << next.err;
  EXPECT_NE(next.err.find("the next serial goes on after that run's"), std::string::npos) << next.err;
  // Every file gathered once, each under a serial of its own: none given twice.
  std::set<std::string> names;
  std::size_t gathered = 0;
  for (const std::string& path : f.tree.Files("dest")) {
    EXPECT_EQ(path.find('['), std::string::npos) << "a serial given twice: " << path;
    if (path.rfind("IMG", path.rfind('/') + 1) != std::string::npos) ++gathered;
  }
  EXPECT_EQ(gathered, 800u + 8u + 1u);  // and the fixture's own photos, and the one there before
  EXPECT_FALSE(f.tree.Exists("src/many"));
  EXPECT_GE(StoredSerial(f.config), 7 + 808);
  EXPECT_LE(StoredSerial(f.config), 7 + 809);  // a serial in flight at the kill is not used

  // Kept: its temporaries go, and no run speaks of it again; it can still be undone.
  const auto keep = f.Run({"--keep-cut"});
  EXPECT_EQ(keep.exitCode, 0) << keep.err;
  EXPECT_NE(keep.out.find("kept "), std::string::npos) << keep.out;
  EXPECT_EQ(f.Run().err.find("was cut short"), std::string::npos);
  const auto list = f.Run({"--journal-list"});
  EXPECT_NE(list.out.find("cut short, kept"), std::string::npos) << list.out;
  EXPECT_NE(f.Run({"--keep-cut"}).out.find("no run was cut short"), std::string::npos);
}

// Runs `script` with its own mounts (a journal folder on a small file system, one made
// read-only), as root; returns its exit status, or -1 when no mounts can be made here.
int WithOwnMounts(const std::string& script) {
  if (::geteuid() != 0) return -1;
  const auto result = test::RunProcess({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script});
  return result.exitCode == 77 ? -1 : result.exitCode;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A journal whose disk fills up stops its run before the next change; the run says so
// and fails, and its undo puts back everything it did.
TEST(Undo, AJournalThatFillsItsDiskStopsTheRunAndAllItDidIsUndone) {
  UndoFixture f;
  for (int d = 0; d < 40; ++d) {
    for (int i = 0; i < 100; ++i) {
      f.tree.File("src/many/d" + std::to_string(d) + "/" + std::string(245, 'n') + std::to_string(i) + ".jpg");
    }
  }
  f.Settings("ExtMode=0\r\nPartition=1000\r\n");
  const Snapshot before = f.tree.Snapshot();
  const std::string run = Quoted(ZELMOR_RUN_PATH) + " --settings " + Quoted(f.config.Path("Zelmor.ini"));
  f.config.Folder("Zelmor.journal");
  const int status = WithOwnMounts(
      "mount -t tmpfs -o size=1100k,mode=0700 tmpfs " + Quoted(f.config.Path("Zelmor.journal")) + " || exit 77; " +
      run + " --json > " + Quoted(f.config.Path("run.out")) + " 2> " + Quoted(f.config.Path("run.err")) + "; echo $? > " +
      Quoted(f.config.Path("run.rc")) + "; " + run + " --undo > " + Quoted(f.config.Path("undo.out")) + " 2> " +
      Quoted(f.config.Path("undo.err")) + "; echo $? > " + Quoted(f.config.Path("undo.rc")));
  if (status < 0) GTEST_SKIP() << "no file system of its own can be mounted here";
  ASSERT_EQ(status, 0);
  // It stopped part of the way: the journal's first room held some thousands of moves.
  const std::size_t moved = MovedByARunStoppedByItsJournal(std::stoi(f.config.Read("run.rc")), f.config.Read("run.out"),
                                                           f.config.Read("run.err"));
  EXPECT_GT(moved, 1000u);
  EXPECT_LT(moved, 4000u);
  // Everything went back; the journal's disk is still full, so its mark is not written,
  // and the undo says so.
  EXPECT_EQ(f.config.Read("undo.rc"), "1\n") << f.config.Read("undo.err") << f.config.Read("undo.out");
  EXPECT_NE(f.config.Read("undo.err").find("cannot mark"), std::string::npos) << f.config.Read("undo.err");
  EXPECT_NE(f.config.Read("undo.out").find("restored " + std::to_string(moved)), std::string::npos)
      << f.config.Read("undo.out");
  EXPECT_EQ(f.tree.Snapshot(), before);
}

// A copy run from a card that is taken out before the undo: the copies are the only ones
// there are, so they stay, and nothing is made where the card's folders were.
TEST(Undo, CopiesOfACardTakenOutStay) {
  test::TempTree tree;
  test::TempTree config;
  tree.Folder("card");
  tree.Folder("dest");
  config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nExtMode=1\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("card/DCIM") + "\r\n");
  const std::string card = Quoted(tree.Path("card"));
  const std::string run = Quoted(ZELMOR_RUN_PATH) + " --settings " + Quoted(config.Path("Zelmor.ini"));
  const int status = WithOwnMounts(
      "mount -t tmpfs -o size=4m tmpfs " + card + " || exit 77; mkdir -p " + card + "/DCIM/100CAM && echo one > " + card +
      "/DCIM/100CAM/a.jpg && echo two > " + card + "/DCIM/100CAM/b.jpg && " + run + " > " +
      Quoted(config.Path("run.out")) + " 2>&1 && umount " + card + " && " + run + " --undo > " +
      Quoted(config.Path("undo.out")) + " 2>&1; echo $? > " + Quoted(config.Path("undo.rc")));
  if (status < 0) GTEST_SKIP() << "no file system of its own can be mounted here";
  ASSERT_EQ(status, 0);
  EXPECT_NE(config.Read("run.out").find("copied 2"), std::string::npos) << config.Read("run.out");
  const std::string undo = config.Read("undo.out");
  EXPECT_EQ(config.Read("undo.rc"), "1\n") << undo;
  EXPECT_NE(undo.find("restored 0, copies deleted 0, folders removed 0, folders made 0, left 2"), std::string::npos) << undo;
  EXPECT_NE(undo.find("is not there, so the copy stays"), std::string::npos) << undo;
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg"}));
  EXPECT_TRUE(tree.Snapshot("card").empty()) << "folders made under the mount point";
}

// A card moved (or copied, then its photos deleted) onto another disk, then another card
// in the same reader with a photo under the first card's first name, of its size and
// time: the undo puts back what has its place free and keeps the copy whose source's
// name leads to another photo, the only one of the first card's. A photo there with the
// same bytes is a copy of it, and the copy may go.
TEST(Undo, AnotherCardUnderTheSameNamesKeepsTheOnlyCopy) {
  const struct {
    const char* what;
    int extMode;
    const char* secondCard;  // what the second card holds under a.jpg
    bool copyGoes;
  } cases[] = {
      {"move, another photo", 0, "new\n", false},
      {"copy then delete, another photo", 2, "new\n", false},
      {"move, the same bytes", 0, "one\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    test::TempTree config;
    tree.Folder("card");
    tree.Folder("dest");
    config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nExtMode=" + std::to_string(c.extMode) +
                                  "\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" + tree.Path("dest") +
                                  "\r\n[Folders]\r\n1" + tree.Path("card/DCIM") + "\r\n");
    const std::string card = Quoted(tree.Path("card"));
    const std::string photos = card + "/DCIM/100CAM";
    const std::string run = Quoted(ZELMOR_RUN_PATH) + " --settings " + Quoted(config.Path("Zelmor.ini"));
    const int status = WithOwnMounts(
        "mount -t tmpfs -o size=4m tmpfs " + card + " || exit 77; mkdir -p " + photos + " && echo one > " + photos +
        "/a.jpg && echo two > " + photos + "/b.jpg && touch -d @1600000000 " + photos + "/a.jpg " + photos +
        "/b.jpg && " + run + " > " + Quoted(config.Path("run.out")) + " 2>&1 && umount " + card +
        " && mount -t tmpfs -o size=4m tmpfs " + card + " && mkdir -p " + photos + " && printf '" + c.secondCard +
        "' > " + photos + "/a.jpg && touch -d @1600000000 " + photos + "/a.jpg && " + run + " --undo > " +
        Quoted(config.Path("undo.out")) + " 2>&1; echo $? > " + Quoted(config.Path("undo.rc")) + "; cat " + photos +
        "/a.jpg " + photos + "/b.jpg > " + Quoted(config.Path("card.after")) + " 2>&1");
    if (status < 0) GTEST_SKIP() << "no file system of its own can be mounted here";
    ASSERT_EQ(status, 0);
    const std::string undo = config.Read("undo.out");
    EXPECT_EQ(config.Read("undo.rc"), c.copyGoes ? "0\n" : "1\n") << undo;
    EXPECT_EQ(config.Read("card.after"), std::string(c.secondCard) + "two\n") << undo;
    if (c.copyGoes) {
      EXPECT_NE(undo.find("restored 1, copies deleted 1, folders removed 0, folders made 0, left 0"), std::string::npos)
          << undo;
      EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{});
    } else {
      EXPECT_NE(undo.find("restored 1, copies deleted 0, folders removed 0, folders made 0, left 1"), std::string::npos)
          << undo;
      EXPECT_NE(undo.find("is not the file that was copied, so the copy stays"), std::string::npos) << undo;
      EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
      EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "one\n");
    }
  }
}

#endif

// An undo of the fixture's last run while its journal cannot be written: on Linux its
// folder is a read-only mount (as root), on Windows another program holds the journal
// open without sharing writes. Returns false when that cannot be made here.
bool UndoWhileItsJournalCannotBeWritten(UndoFixture& f, test::ProcessResult& undo) {
#ifdef _WIN32
  const auto journals = f.config.Files("Zelmor.journal");
  if (journals.size() != 1) return false;
  platform::Handle reader(::CreateFileW(platform::LongPath(f.config.Path("Zelmor.journal/" + journals[0])).c_str(),
                                        GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!reader.valid()) return false;
  undo = f.Run({"--undo"});
  return true;
#else
  const std::string journals = Quoted(f.config.Path("Zelmor.journal"));
  const int status = WithOwnMounts("mount --bind " + journals + " " + journals + " && mount -o remount,bind,ro " +
                                   journals + " || exit 77; " + Quoted(ZELMOR_RUN_PATH) + " --settings " +
                                   Quoted(f.config.Path("Zelmor.ini")) + " --undo 2> " +
                                   Quoted(f.config.Path("undo.err")));
  if (status < 0) return false;
  undo.exitCode = status;
  undo.err = f.config.Read("undo.err");
  return true;
#endif
}

// An undo that cannot mark its journal undone says so and fails: the run would otherwise
// still be offered for an undo that was made.
TEST(Undo, AnUndoThatCannotMarkItsJournalFails) {
  UndoFixture f;
  f.Settings("ExtMode=0\r\n");
  const Snapshot before = f.tree.Snapshot();
  ASSERT_EQ(f.Run().exitCode, 0);
  test::ProcessResult undo;
  if (!UndoWhileItsJournalCannotBeWritten(f, undo)) GTEST_SKIP() << "the journal cannot be kept from being written here";
  EXPECT_EQ(undo.exitCode, 1) << undo.err;
  EXPECT_NE(undo.err.find("cannot mark"), std::string::npos) << undo.err;
  EXPECT_EQ(f.tree.Snapshot(), before);
  // Still offered: the next undo finds everything back, and marks it.
  const auto again = f.Run({"--undo"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("restored 0"), std::string::npos) << again.out;
  EXPECT_EQ(f.Run({"--undo"}).exitCode, 2);
}

#ifdef _WIN32
// A chain of `depth` folders named `name` below `top`, with one photo at its bottom; made
// and looked at by "\\?\" paths, since its path is longer than MAX_PATH.
void MakeChain(const std::string& top, int depth, const std::string& name) {
  std::wstring path = platform::LongPath(top);
  const std::wstring part = L"\\" + platform::Wide(name);
  for (int i = 0; i < depth; ++i) {
    path += part;
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << i << " " << ::GetLastError();
  }
  platform::Handle file(::CreateFileW((path + L"\\deep.jpg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(file.valid());
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), "deep", 4, &written, nullptr) && written == 4);
}

// How many folders named `name` are chained below `top`, and whether the photo is at the
// bottom.
std::pair<int, bool> LookAtChain(const std::string& top, const std::string& name) {
  std::wstring path = platform::LongPath(top);
  const std::wstring part = L"\\" + platform::Wide(name);
  int depth = 0;
  for (;;) {
    const DWORD attributes = ::GetFileAttributesW((path + part).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      break;
    }
    path += part;
    ++depth;
  }
  return {depth, ::GetFileAttributesW((path + L"\\deep.jpg").c_str()) != INVALID_FILE_ATTRIBUTES};
}

// A path's "\\?\" form below `top`, the parts joined by "\".
std::wstring Below(const std::string& top, std::initializer_list<std::wstring> parts) {
  std::wstring path = platform::LongPath(top);
  for (const std::wstring& part : parts) path += L"\\" + part;
  return path;
}

// `perPiece` folders named `name`, as one path.
std::wstring Piece(int perPiece, const std::string& name) {
  std::wstring path;
  for (int i = 0; i < perPiece; ++i) path += (i == 0 ? L"" : L"\\") + platform::Wide(name);
  return path;
}

// A chain "c\<piece>\c\<piece>...\deep.jpg" of `pieces` pieces below `top`, each piece
// `perPiece` folders named `name`. Each piece is made by its path; the chain made so far
// is then moved to the bottom of the next by its short name, and never needs its whole
// path, so the chain may be deeper than any path the system takes.
void MakeNestedChain(const std::string& top, int pieces, int perPiece, const std::string& name) {
  for (int k = 0; k < pieces; ++k) {
    const std::wstring root = Below(top, {k == 0 ? L"c" : L"p"});
    ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
    std::wstring bottom = root;
    for (int i = 0; i < perPiece; ++i) {
      bottom += L"\\" + platform::Wide(name);
      ASSERT_TRUE(::CreateDirectoryW(bottom.c_str(), nullptr)) << k << " " << i << " " << ::GetLastError();
    }
    if (k == 0) {
      platform::Handle file(
          ::CreateFileW((bottom + L"\\deep.jpg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
      DWORD written = 0;
      ASSERT_TRUE(file.valid() && ::WriteFile(file.get(), "deep", 4, &written, nullptr));
      continue;
    }
    ASSERT_TRUE(::MoveFileW(Below(top, {L"c"}).c_str(), (bottom + L"\\c").c_str())) << ::GetLastError();
    ASSERT_TRUE(::MoveFileW(root.c_str(), Below(top, {L"c"}).c_str())) << ::GetLastError();
  }
}

// How much longer than the path of `top` the path of each folder of such a chain is.
std::vector<std::size_t> ChainFolderLengths(int pieces, int perPiece, const std::string& name) {
  std::vector<std::size_t> lengths;
  std::size_t at = 0;
  for (int k = 0; k < pieces; ++k) {
    lengths.push_back(at += 2);  // "\c"
    for (int i = 0; i < perPiece; ++i) lengths.push_back(at += name.size() + 1);
  }
  return lengths;
}

// Takes the chain apart again into "c0", "c1", ... below `top`, outermost first, and
// tells whether each is a whole piece, the last with "deep.jpg" at its bottom (and nothing
// else remains of the chain).
bool ChainComesApartWhole(const std::string& top, int pieces, int perPiece, const std::string& name) {
  const std::wstring inside = Piece(perPiece, name);
  std::wstring current = Below(top, {L"c"});
  for (int k = 0; k < pieces; ++k) {
    const std::wstring piece = Below(top, {L"c" + std::to_wstring(k)});
    if (!::MoveFileW(current.c_str(), piece.c_str())) return false;
    const bool last = k + 1 == pieces;
    const std::wstring bottom = piece + L"\\" + inside;
    const bool nested = ::GetFileAttributesW((bottom + L"\\c").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (nested == last) return false;
    current = bottom + L"\\c";
    if (LookAtChain(platform::Utf8(platform::ShortForm(piece)), name) != std::make_pair(perPiece, last)) return false;
  }
  return true;
}

// The length ("\\?\" form, in UTF-16 units) of the longest folder path that the system
// makes below `top`: folders named `name` one in another until one is refused, then the
// longest name that still fits in the last. Under Wine it moves with the path of the
// clone, since Wine's end is on the path of its own system (4,096 bytes), which holds the
// Wine prefix and so the clone's path.
std::size_t LongestFolderPath(const std::string& top, const std::string& name) {
  std::wstring path = platform::LongPath(top);
  const std::wstring part = L"\\" + platform::Wide(name);
  while (::CreateDirectoryW((path + part).c_str(), nullptr)) path += part;
  std::size_t fits = 0;
  for (std::size_t refused = name.size(); refused - fits > 1;) {
    const std::size_t middle = (fits + refused) / 2;
    const bool made = ::CreateDirectoryW((path + L"\\" + std::wstring(middle, L'm')).c_str(), nullptr);
    (made ? fits : refused) = middle;
  }
  return path.size() + (fits == 0 ? 0 : fits + 1);
}

// Windows only: its paths end at 32,767 units (Wine's at its own system's 4,096 bytes),
// while Linux walks every depth through handles. Trees deeper than the paths the system
// takes, with a folder whose path is one unit shorter than the longest the system makes,
// one exactly that long and one a unit longer, wherever the clone lies: what the run
// reaches is gathered, the folder past the end of the paths is said ("open folder") and
// stays with everything in it, and the undo brings the trees back exactly. A folder that
// could be opened can also be read, even where a pattern below its path would not fit.
TEST(Undo, ATreeDeeperThanThePathsTheSystemTakesLosesNothing) {
  constexpr int kPerPiece = 10;
  const std::string name(199, 'n');
  test::TempTree tree;
  test::TempTree config;
  tree.Folder("probe");
  tree.Folder("deep");
  tree.Folder("dest");
  const std::size_t longest = LongestFolderPath(tree.Path("probe"), name);
  const std::size_t deep = Below(tree.Path("deep"), {}).size();
  ASSERT_GT(longest, deep + 2 * name.size());
  const int pieces = static_cast<int>((longest - deep) / (kPerPiece * (name.size() + 1))) + 2;
  const std::vector<std::size_t> lengths = ChainFolderLengths(pieces, kPerPiece, name);
  ASSERT_GT(deep + lengths.back(), longest + name.size());
  // Below "deep", for each of the lengths, a chain under a folder whose name is as long
  // as it takes for one of the chain's folders to have a path of that length (each chain
  // a name of its own).
  std::vector<std::string> tops;
  for (const std::size_t target : {longest - 1, longest, longest + 1}) {
    std::size_t pad = 1;
    const auto hits = [&] {
      return std::find(tops.begin(), tops.end(), "deep/" + std::string(pad, 'p')) == tops.end() &&
             std::any_of(lengths.begin(), lengths.end(), [&](std::size_t l) { return deep + 1 + pad + l == target; });
    };
    while (pad <= 2 * (name.size() + 1) && !hits()) ++pad;
    ASSERT_TRUE(hits()) << target;
    tops.push_back("deep/" + std::string(pad, 'p'));
    tree.File(tops.back() + "/top.jpg", "top");
    MakeNestedChain(tree.Path(tops.back()), pieces, kPerPiece, name);
  }
  config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nDelFolder=1\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("deep") + "\r\n");
  const std::vector<std::string> run = {ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")};
  const auto first = test::RunProcess(run);
  EXPECT_EQ(first.exitCode, 1) << test::Ends(first.err);
  EXPECT_NE(first.out.find("moved 3, copied 0, renamed 0, failed 3, folders removed 0"), std::string::npos) << first.out;
  std::size_t saidUnopened = 0;
  for (std::size_t at = first.err.find(": open folder: "); at != std::string::npos;
       at = first.err.find(": open folder: ", at + 1)) {
    ++saidUnopened;
  }
  EXPECT_EQ(saidUnopened, 3u) << test::Ends(first.err);
  EXPECT_EQ(first.err.find(": read folder: "), std::string::npos) << test::Ends(first.err);
  EXPECT_EQ(tree.Files("dest").size(), 3u);

  auto undoArgs = run;
  undoArgs.push_back("--undo");
  const auto undo = test::RunProcess(undoArgs);
  EXPECT_EQ(undo.exitCode, 0) << test::Ends(undo.err);
  EXPECT_NE(undo.out.find("restored 3, copies deleted 0, folders removed 0, folders made 0, left 0"), std::string::npos)
      << undo.out;
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{});
  for (const std::string& top : tops) {
    SCOPED_TRACE(top.size());
    EXPECT_EQ(tree.Read(top + "/top.jpg"), "top");
    EXPECT_TRUE(ChainComesApartWhole(tree.Path(top), pieces, kPerPiece, name));
  }
}
#else
// A chain of `depth` folders named `name` below `top`, with one photo at its bottom; made
// and looked at through handles, since its path is longer than any path the system takes.
void MakeChain(const std::string& top, int depth, const std::string& name) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << i;
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const int file = ::openat(fd, "deep.jpg", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  ::close(fd);
}

// How many folders named `name` are chained below `top`, and whether the photo is at the
// bottom.
std::pair<int, bool> LookAtChain(const std::string& top, const std::string& name) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  int depth = 0;
  for (;;) {
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) break;
    ::close(fd);
    fd = next;
    ++depth;
  }
  const bool photo = ::faccessat(fd, "deep.jpg", F_OK, 0) == 0;
  ::close(fd);
  return {depth, photo};
}

#endif

// Trees thousands of folders deep, or of long names, are walked, emptied and undone: the
// walk does not recurse on the call stack, and the journal names each folder once.
TEST(Undo, DeepTreesAreWalkedAndUndone) {
  struct Case {
    int depth;
    std::string name;
  };
#ifdef _WIN32
  // Past MAX_PATH (260): Windows takes "\\?\" paths up to 32,767 units, and Wine no more
  // than its own system takes (4,096 bytes).
  const Case cases[] = {Case{30, std::string(100, 'n')}, Case{300, "a"}};
#else
  const Case cases[] = {Case{10000, "a"}, Case{2000, std::string(250, 'n')}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    test::TempTree tree;
    test::TempTree config;
    tree.Folder("deep");
    tree.Folder("dest");
    MakeChain(tree.Path("deep"), c.depth, c.name);
    config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nDelFolder=1\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                  tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("deep") + "\r\n");
    const std::vector<std::string> run = {ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")};
    const auto first = test::RunProcess(run);
    ASSERT_EQ(first.exitCode, 0) << test::Ends(first.err);
    EXPECT_NE(first.out.find("moved 1, copied 0, renamed 0, failed 0, folders removed " + std::to_string(c.depth)),
              std::string::npos) << first.out;
    EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "deep");
    EXPECT_EQ(LookAtChain(tree.Path("deep"), c.name), std::make_pair(0, false));
    // Each folder is named once, not each record with its whole path.
    std::uint64_t journalSize = 0;
    for (const auto& [name, content] : config.Snapshot("Zelmor.journal")) journalSize += content.size();
    EXPECT_LT(journalSize, 3u * (c.name.size() + 24) * static_cast<std::uint64_t>(c.depth) + 4096);

    auto undoArgs = run;
    undoArgs.push_back("--undo");
    const auto undo = test::RunProcess(undoArgs);
    EXPECT_EQ(undo.exitCode, 0) << test::Ends(undo.err);
    EXPECT_NE(undo.out.find("restored 1, copies deleted 0, folders removed 0, folders made " + std::to_string(c.depth)),
              std::string::npos) << undo.out;
    EXPECT_EQ(LookAtChain(tree.Path("deep"), c.name), std::make_pair(c.depth, true));
    EXPECT_FALSE(tree.Exists("dest/IMG000000.jpg"));
    // Gathered again, so that the tree can be removed by path.
    EXPECT_EQ(test::RunProcess(run).exitCode, 0);
  }
}

#ifndef _WIN32
// Linux only: the run is killed with SIGKILL.
TEST(Undo, AKilledRunIsUndoneAsFarAsItWent) {
  UndoFixture f;
  for (int d = 0; d < 30; ++d) {
    for (int i = 0; i < 40; ++i) f.tree.File("src/many/d" + std::to_string(d) + "/f" + std::to_string(i) + ".jpg");
  }
  f.Settings("ExtMode=0\r\nPartition=100\r\n");
  const Snapshot before = f.tree.Snapshot();
  ASSERT_TRUE(KillOnceItsThirdFolderIsMade(f));
  const auto list = f.Run({"--journal-list"});
  EXPECT_NE(list.out.find("cut short"), std::string::npos) << list.out;
  const auto undo = f.Run({"--undo"});
  std::string journal;
  for (const auto& [name, content] : f.config.Snapshot("Zelmor.journal")) journal += content;
  EXPECT_EQ(undo.exitCode, 0) << undo.err << journal.substr(journal.size() > 1500 ? journal.size() - 1500 : 0);
  // Every change is written down before it is made: everything went back, into folders
  // made again where the run had removed them, the change in flight at the kill too.
  EXPECT_EQ(f.tree.Snapshot(), before);
  // The mark lands after the last record, not after the room the killed run had mapped.
  const auto listed = f.Run({"--journal-list"});
  EXPECT_NE(listed.out.find("cut short, undone"), std::string::npos) << listed.out;
}
#endif

}  // namespace
}  // namespace zelmor
