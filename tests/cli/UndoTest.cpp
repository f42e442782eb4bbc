#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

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

TEST(Undo, EveryModeRoundTrips) {
  for (const char* parameters : {"ExtMode=0\r\n", "ExtMode=1\r\n", "ExtMode=2\r\n", "ExtMode=0\r\nMoveFile=0\r\n",
                                 "ExtMode=2\r\nMoveFile=0\r\nNumbering=0\r\n"}) {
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

#ifndef _WIN32
// Linux only: the run is killed with SIGKILL.
TEST(Undo, AKilledRunIsUndoneAsFarAsItWent) {
  UndoFixture f;
  for (int d = 0; d < 30; ++d) {
    for (int i = 0; i < 40; ++i) f.tree.File("src/many/d" + std::to_string(d) + "/f" + std::to_string(i) + ".jpg");
  }
  f.Settings("ExtMode=0\r\nPartition=100\r\n");
  const Snapshot before = f.tree.Snapshot();
  test::Process run({ZELMOR_RUN_PATH, "--settings", f.config.Path("Zelmor.ini")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!f.tree.Exists("dest/000002") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.Signal(SIGKILL);
  ASSERT_EQ(run.Wait().exitCode, 128 + SIGKILL);
  const auto list = f.Run({"--journal-list"});
  EXPECT_NE(list.out.find("cut short"), std::string::npos) << list.out;
  const auto undo = f.Run({"--undo"});
  std::string journal;
  for (const auto& [name, content] : f.config.Snapshot("Zelmor.journal")) journal += content;
  EXPECT_EQ(undo.exitCode, 0) << undo.err << journal.substr(journal.size() > 1500 ? journal.size() - 1500 : 0);
  // Everything the journal names went back, into folders made again where the run had
  // removed them. A move completed in the instant between the operation and its record
  // would stay gathered: at most one file.
  const Snapshot after = f.tree.Snapshot();
  std::size_t elsewhere = 0;
  std::multiset<std::string> contentsBefore, contentsAfter;
  for (const auto& [p, c] : before) {
    if (p.back() != '/') contentsBefore.insert(c);
    if (p.back() != '/' && (after.count(p) == 0 || after.at(p) != c)) ++elsewhere;
  }
  for (const auto& [p, c] : after) {
    if (p.back() != '/') contentsAfter.insert(c);
  }
  EXPECT_EQ(contentsAfter, contentsBefore);
  EXPECT_LE(elsewhere, 1u);
  // The mark lands after the last record, not after the room the killed run had mapped.
  const auto listed = f.Run({"--journal-list"});
  EXPECT_NE(listed.out.find("cut short, undone"), std::string::npos) << listed.out;
}
#endif

}  // namespace
}  // namespace zelmor
