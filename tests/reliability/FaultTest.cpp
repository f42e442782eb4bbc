// Faults at the file-system layer, injected and real: the run goes on, every file stays
// where it was or is complete at its destination, no temporary file is left, and each
// failure is in the outcome with its path and reason.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "engine/DestinationNames.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/UndoJournal.h"
#include "support/ForwardingFileSystem.h"
#ifndef _WIN32
#include "support/HookedFileSystem.h"
#endif
#include "support/Process.h"
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

using Snapshot = std::map<std::string, std::string>;

enum class Op { OpenFolder, ListFolder, MakeFolder, Move, Copy, Delete, Flush };

const char* OpName(Op op) {
  static const char* names[] = {"OpenFolder", "ListFolder", "MakeFolder", "Move", "Copy", "Delete", "Flush"};
  return names[static_cast<int>(op)];
}

// Fails the n-th call of one operation with a chosen error, or runs a hook first. A copy
// is the same operation whether it is written ahead on a worker thread or one by one.
class FaultFileSystem final : public test::ForwardingFileSystem {
 public:
  Op op = Op::Move;
  int nth = 0;  // 1-based; 0 never
  int error = 0;
  std::function<void(Op, fs::Dir, const std::string&)> before;
  std::atomic<int> injected{0};

  int OpenFolder(fs::Dir base, const std::string& path, bool follow, fs::Dir& out) override {
    // The walk's look up through a listed folder's parents (is it inside the destination?)
    // is not counted: the faults are of the folders the walk enters.
    if (path != "..") {
      if (const int e = Hit(Op::OpenFolder, base, path)) return e;
    }
    return real.OpenFolder(base, path, follow, out);
  }
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override {
    if (const int e = Hit(Op::ListFolder, dir, "")) return e;
    return real.ListFolder(dir, entries);
  }
  int MakeFolder(fs::Dir base, const std::string& path) override {
    if (const int e = Hit(Op::MakeFolder, base, path)) return e;
    return real.MakeFolder(base, path);
  }
  int Move(fs::Dir from, const std::string& name, fs::Dir to, const std::string& toPath) override {
    if (const int e = Hit(Op::Move, from, name)) return e;
    return real.Move(from, name, to, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir to, const std::string& toPath,
           fs::FileIdentity& source) override {
    if (const int e = Hit(Op::Copy, from, name)) return e;
    return real.Copy(from, name, to, toPath, source);
  }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    ++prepared;
    if (const int e = Hit(Op::Copy, from, name)) {
      out.folder = toFolder;
      out.error = e;
      return;
    }
    real.PrepareCopy(from, name, toFolder, out);
  }
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override {
    if (const int e = Hit(Op::Delete, dir, name)) return e;
    return real.DeleteCopiedSource(dir, name, source);
  }
  std::atomic<int> prepared{0};  // copies written ahead
  int Flush(fs::Dir dir) override {
    if (const int e = Hit(Op::Flush, dir, "")) return e;
    return real.Flush(dir);
  }

 private:
  int Hit(Op which, fs::Dir dir, const std::string& arg) {
    if (before) before(which, dir, arg);
    if (which != op || ++calls_ != nth) return 0;
    ++injected;
    return error;
  }
  std::atomic<int> calls_{0};
};

std::multiset<std::string> Contents(const Snapshot& s) {
  std::multiset<std::string> out;
  for (const auto& [p, c] : s) {
    if (p.back() != '/') out.insert(c);
  }
  return out;
}

void ExpectNoTemporaries(const Snapshot& s) {
  for (const auto& [p, c] : s) EXPECT_EQ(p.find(".zelmor-"), std::string::npos) << p;
}

struct FaultCase {
  Op op;
  int nth;
  int error;
  int mode;
  int partition;
  const char* action;  // the failure the outcome must name
};

TEST(Faults, InjectedFailuresLoseNothing) {
  const FaultCase cases[] = {
      {Op::Move, 2, EACCES, 0, 0, "move"},
      {Op::Move, 5, EXDEV, 0, 2, "move"},
      {Op::Copy, 2, ENOSPC, 1, 0, "copy"},
      {Op::Copy, 3, EIO, 2, 2, "copy"},
      {Op::Delete, 1, EBUSY, 2, 0, "delete source after copy"},
      {Op::Flush, 1, EIO, 2, 0, "flush copy, source kept"},
      {Op::MakeFolder, 3, EACCES, 0, 2, "move"},  // #1 makes 000000, #2 000001, #3 000002
      {Op::OpenFolder, 3, EACCES, 0, 0, "open folder"},
      {Op::ListFolder, 2, EIO, 1, 0, "read folder"},
  };
  for (const auto& c : cases) for (const bool ahead : {false, true}) {
    SCOPED_TRACE(testing::Message() << OpName(c.op) << " #" << c.nth << " mode " << c.mode << " ahead " << ahead);
    test::WalkHarness h;
    for (const char* f : {"src/a.jpg", "src/b.jpg", "src/sub/c.jpg", "src/sub/d.jpg", "src/sub/deep/e.jpg",
                          "src/f.jpg", "src/g.jpg", "src/note.txt"}) {
      h.tree.File(f);
    }
    h.settings.ExtMode = c.mode;
    h.settings.Partition = c.partition;
    h.settings.DelFolder = 1;
    FaultFileSystem fs;
    fs.op = c.op;
    fs.nth = c.nth;
    fs.error = c.error;
    fs.copiesAhead = ahead;
    const Snapshot before = h.tree.Snapshot();
    h.Run(fs);
    const Snapshot after = h.tree.Snapshot();
    ASSERT_EQ(fs.injected, 1);
    // Copies took the path asked for.
    EXPECT_EQ(fs.prepared > 0, ahead && c.mode != 0) << fs.prepared;

    // Nothing lost; a copy of a file never appears twice at the destination.
    std::multiset<std::string> expected = Contents(before);
    const std::multiset<std::string> now = Contents(after);
    for (const auto& content : expected) EXPECT_GE(now.count(content), 1u) << content;
    for (const auto& [p, content] : after) {
      if (p.rfind("dest/", 0) == 0 && p.back() != '/') {
        EXPECT_EQ(expected.count(content), 1u) << p;
      }
    }
    ExpectNoTemporaries(after);
    // The failure is reported with its path and reason, and the run went on past it.
    bool reported = false;
    for (const auto& f : h.outcome.failures) {
      reported |= f.action == c.action && f.error == c.error;
      EXPECT_EQ(f.path.rfind(h.tree.Path("src"), 0), 0u) << f.path;
    }
    EXPECT_TRUE(reported) << [&] { std::string s; for (const auto& f : h.outcome.failures) s += f.path + " " + f.action + " " + std::to_string(f.error) + "\n"; return s; }();
    EXPECT_GE(h.tree.Files("dest").size(), 3u);
  }
}

// A copy whose preparation fails, also with EEXIST (every hidden temporary name in the
// destination taken), fails for that reason alone: no name is tried for it, and the run
// goes on with the next file.
class UnpreparableFileSystem final : public test::ForwardingFileSystem {
 public:
  std::string failing;  // the file whose copy cannot be made ready
  int error = 0;
  std::atomic<int> namesTried{0};  // names tried for that copy

  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    if (name == failing) {
      out.folder = toFolder;
      out.error = error;
      return;
    }
    real.PrepareCopy(from, name, toFolder, out);
  }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override {
    // A search that never ends is cut here, so that the test can say what went wrong.
    if (copy.error != 0 && ++namesTried > 1000) return EIO;
    return real.PublishCopy(copy, toBase, toPath);
  }
};

TEST(Faults, ACopyThatCannotBeMadeReadyIsNoTakenName) {
  for (const int error : {EEXIST, fs::kNoTemporaryName, ENOSPC}) for (const int mode : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "error " << error << " mode " << mode);
    test::WalkHarness h;
    for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) h.tree.File(f);
    h.settings.ExtMode = mode;
    UnpreparableFileSystem fs;
    fs.failing = "b.jpg";
    fs.error = error;
    h.Run(fs);
    EXPECT_EQ(fs.namesTried, 0);
    ASSERT_EQ(h.outcome.failures.size(), 1u);
    EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/b.jpg"));
    EXPECT_EQ(h.outcome.failures[0].action, "copy");
    EXPECT_EQ(h.outcome.failures[0].error, error);
    // The serial b.jpg did not use goes to c.jpg.
    EXPECT_EQ(h.tree.Snapshot("dest"), (Snapshot{{"IMG000000.jpg", "src/a.jpg"}, {"IMG000001.jpg", "src/c.jpg"}}));
    EXPECT_EQ(h.tree.Read("src/b.jpg"), "src/b.jpg");
    ExpectNoTemporaries(h.tree.Snapshot());
  }
}

// A destination in which every name is taken: the search for a free suffix gives way to a
// stop, and without one ends with a failure for its file after a bounded number of tries.
class EveryNameTakenFileSystem final : public test::ForwardingFileSystem {
 public:
  std::atomic<std::int32_t>* runState = nullptr;
  int stopAfter = 0;  // tries after which a stop is asked for; 0: never
  int tries = 0;

  int Move(fs::Dir, const std::string&, fs::Dir, const std::string&) override { return Taken(); }
  int Copy(fs::Dir, const std::string&, fs::Dir, const std::string&, fs::FileIdentity&) override { return Taken(); }
  int PublishCopy(fs::PreparedCopy&, fs::Dir, const std::string&) override { return Taken(); }

 private:
  int Taken() {
    ++tries;
    if (stopAfter != 0 && tries == stopAfter) runState->store(-1);
    // A search that never ends is cut here, so that the test can say what went wrong.
    return tries > 10 * static_cast<int>(kMaxSuffixTries) ? EIO : EEXIST;
  }
};

TEST(Faults, TheSearchForAFreeNameHasAnEnd) {
  for (const int mode : {0, 1}) for (const bool stop : {true, false}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << (stop ? " stopped" : " not stopped"));
    test::WalkHarness h;
    for (const char* f : {"src/a.jpg", "src/b.jpg"}) h.tree.File(f);
    h.settings.ExtMode = mode;
    EveryNameTakenFileSystem fs;
    fs.runState = &h.runState;
    fs.stopAfter = stop ? 50 : 0;
    h.Run(fs);
    const Snapshot after = h.tree.Snapshot();
    EXPECT_EQ(after.count("src/a.jpg"), 1u);
    EXPECT_EQ(after.count("src/b.jpg"), 1u);
    if (stop) {
      // The file being named when the stop came fails as stopped; the next is not touched.
      EXPECT_EQ(fs.tries, 50);
      ASSERT_EQ(h.outcome.failures.size(), 1u);
      EXPECT_EQ(h.outcome.failures[0].error, ECANCELED);
      EXPECT_EQ(h.outcome.taken, 1u);
    } else {
      // One plain name and kMaxSuffixTries suffixes for the first file, then a failure;
      // the second gets the serial it did not use, whose plain name the run knows taken.
      EXPECT_EQ(fs.tries, 1 + 2 * static_cast<int>(kMaxSuffixTries));
      ASSERT_EQ(h.outcome.failures.size(), 2u);
      for (const RunFailure& f : h.outcome.failures) EXPECT_EQ(f.error, EEXIST) << f.path;
    }
  }
}

TEST(Faults, SourceVanishingBeforeItsMove) {
  for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " ahead " << ahead);
    test::WalkHarness h;
    for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) h.tree.File(f);
    h.settings.ExtMode = mode;
    FaultFileSystem fs;
    fs.copiesAhead = ahead;
    fs.before = [&](Op op, fs::Dir, const std::string& name) {
      if ((op == Op::Move || op == Op::Copy) && name == "b.jpg") std::remove(h.tree.Path("src/b.jpg").c_str());
    };
    h.Run(fs);
    ASSERT_EQ(h.outcome.failures.size(), 1u) << mode;
    EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/b.jpg"));
    EXPECT_EQ(h.outcome.failures[0].error, ENOENT);
    EXPECT_EQ(h.tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg"}));
    ExpectNoTemporaries(h.tree.Snapshot());
  }
}

#ifndef _WIN32
// The faults below are hooked into the POSIX layer itself (a source changed just before its
// deletion, a copy damaged after it was written, a move across devices) or need a
// file-size limit of Linux; the Windows layer's own tests cover the same promises.
using test::HookedFileSystem;

struct DeletingMode {
  const char* what;
  int extMode;
  int moveFile;
  bool otherDevice;
  bool ahead;
};

const DeletingMode kDeletingModes[] = {
    {"copy then delete", 2, 1, false, false},
    {"copy then delete, copies written ahead", 2, 1, false, true},
    {"copy then delete in place", 2, 0, false, true},
    {"move to another file system", 0, 1, true, false},
};

// A photo saved under a source's name after the source was copied, or the source edited
// meanwhile, was never copied: it stays, the copy stays, the journal holds no deletion of
// it, and an undo puts everything else back around it.
TEST(Faults, ASourceChangedBetweenItsCopyAndItsDeletionStays) {
  for (const DeletingMode& m : kDeletingModes) {
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(testing::Message() << m.what << (edited ? ", edited" : ", replaced"));
      test::WalkHarness h;
      for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) h.tree.File(f);
      h.settings.ExtMode = m.extMode;
      h.settings.MoveFile = m.moveFile;
      h.settings.DelFolder = 1;
      const std::string changed = edited ? "src/b.jpg, edited" : "a new photo saved as b.jpg";
      HookedFileSystem hooked;
      hooked.otherDevice = m.otherDevice;
      hooked.copiesAhead = m.ahead;
      hooked.beforeSourceDeleted = [&](const std::string& name) {
        if (name != "b.jpg") return;
        if (edited) {
          std::FILE* f = std::fopen(h.tree.Path("src/b.jpg").c_str(), "ab");
          ASSERT_NE(f, nullptr);
          std::fputs(", edited", f);
          std::fclose(f);
        } else {
          h.tree.File("b.new", changed);
          ASSERT_EQ(std::rename(h.tree.Path("b.new").c_str(), h.tree.Path("src/b.jpg").c_str()), 0);
        }
      };
      int error = 0;
      auto journal = JournalWriter::Create(h.tree.Path("journal"), JournalHead{}, error);
      ASSERT_NE(journal, nullptr) << error;
      const std::string journalPath = journal->Path();
      {
        JournalingFileSystem journaled(hooked, *journal);
        h.Run(journaled);
      }
      journal.reset();
      ASSERT_EQ(hooked.deletions, 3) << "the sources were not deleted through the checked path";

      // Both whole: the source as it is now, and the copy of what it was.
      EXPECT_EQ(h.tree.Read("src/b.jpg"), changed);
      std::multiset<std::string> copies;
      const std::string copiesIn = m.moveFile != 0 ? "dest" : "src";
      for (const auto& [path, content] : h.tree.Snapshot(copiesIn)) {
        if (path.rfind("IMG", 0) == 0) copies.insert(content);
      }
      EXPECT_EQ(copies, (std::multiset<std::string>{"src/a.jpg", "src/b.jpg", "src/c.jpg"}));
      EXPECT_FALSE(h.tree.Exists("src/a.jpg"));
      EXPECT_FALSE(h.tree.Exists("src/c.jpg"));
      ASSERT_EQ(h.outcome.failures.size(), 1u);
      EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/b.jpg"));
      EXPECT_EQ(h.outcome.failures[0].error & ~fs::kCopyKept, fs::kChangedSinceCopied);
      EXPECT_EQ(fs::ErrorText(h.outcome.failures[0].error).rfind("changed since it was copied", 0), 0u);
      EXPECT_EQ(h.outcome.copied, 1u);
      EXPECT_TRUE(h.tree.Exists("src"));  // not emptied, so not removed

      // Each deletion is written down before it is tried; the one refused is marked failed.
      JournalContents contents;
      ASSERT_TRUE(ReadJournal(journalPath, contents));
      int deletes = 0;
      for (const JournalRecord& r : contents.records) {
        if (r.kind == JournalRecord::Kind::Delete) {
          EXPECT_EQ(r.failed, contents.FullPath(r.pathFolder, r.path) == h.tree.Path("src/b.jpg"));
          deletes += r.failed ? 0 : 1;
        }
      }
      EXPECT_EQ(deletes, m.otherDevice ? 0 : 2);
      // The undo puts the others back and keeps the copy of what b.jpg was: its source's
      // name leads to other bytes now, so the copy is the only one of them.
      fs::PosixFileSystem posix;
      const UndoOutcome undone = UndoJournal(contents, posix);
      ASSERT_EQ(undone.left.size(), 1u);
      EXPECT_EQ(undone.left[0].error, kSourceNotCopied);
      const std::string kept = undone.left[0].path.substr(h.tree.Path(copiesIn).size() + 1);
      EXPECT_EQ(h.tree.Read(copiesIn + "/" + kept), "src/b.jpg");
      Snapshot sources{{"a.jpg", "src/a.jpg"}, {"b.jpg", changed}, {"c.jpg", "src/c.jpg"}};
      if (m.moveFile == 0) sources[kept] = "src/b.jpg";
      EXPECT_EQ(h.tree.Snapshot("src"), sources);
      EXPECT_EQ(h.tree.Files("dest"), m.moveFile != 0 ? std::vector<std::string>{kept} : std::vector<std::string>{});
    }
  }
}

// Every copy damaged on its way to the disk: with verification on, no copy is published,
// no source deleted, and each file is reported.
TEST(Faults, VerificationCatchesEveryDamagedCopy) {
  for (const DeletingMode& m : kDeletingModes) {
    for (const int extMode : {m.extMode, 1}) {
      if (extMode == 1 && m.otherDevice) continue;
      SCOPED_TRACE(testing::Message() << m.what << " mode " << extMode);
      test::WalkHarness h;
      for (const char* f : {"src/a.jpg", "src/b.jpg", "src/sub/c.jpg"}) h.tree.File(f, std::string(70000, f[4]));
      h.settings.ExtMode = extMode;
      h.settings.MoveFile = m.moveFile;
      h.settings.DelFolder = 1;
      h.settings.VerifyCopy = 1;
      HookedFileSystem hooked;
      hooked.otherDevice = m.otherDevice;
      hooked.copiesAhead = m.ahead;
      std::atomic<int> damaged{0};
      hooked.written = [&](int copy) {
        ASSERT_EQ(::pwrite(copy, "X", 1, 65536), 1);
        ++damaged;
      };
      const Snapshot before = h.tree.Snapshot();
      h.Run(hooked);
      EXPECT_EQ(damaged, 3);
      EXPECT_EQ(h.tree.Snapshot(), before);
      ASSERT_EQ(h.outcome.failures.size(), 3u);
      for (const RunFailure& f : h.outcome.failures) EXPECT_EQ(f.error, fs::kCopyDiffers) << f.path;
      EXPECT_EQ(hooked.deletions, 0);
    }
  }
}

#endif

TEST(Faults, FolderRemovedDuringTheWalk) {
  test::WalkHarness h;
  test::TempTree away;
  for (const char* f : {"src/a.jpg", "src/B/b.jpg", "src/C/c.jpg"}) h.tree.File(f);
  h.settings.DelFolder = 1;
  FaultFileSystem fs;
  fs.before = [&](Op op, fs::Dir, const std::string& name) {
    // Someone moves B out of the tree just as the walk is about to enter it.
    if (op == Op::OpenFolder && name == "B") std::rename(h.tree.Path("src/B").c_str(), away.Path("B").c_str());
  };
  h.Run(fs);
  EXPECT_EQ(away.Files(), std::vector<std::string>{"B/b.jpg"});
  EXPECT_EQ(h.tree.Snapshot("dest"), (Snapshot{{"IMG000000.jpg", "src/a.jpg"}, {"IMG000001.jpg", "src/C/c.jpg"}}));
  ASSERT_EQ(h.outcome.failures.size(), 1u);
  EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/B"));
  EXPECT_EQ(h.outcome.failures[0].error, ENOENT);
}

#ifndef _WIN32
TEST(Faults, DestinationThatFillsUp) {
  // A file-size limit on the runner stands in for a full disk: writes past it fail.
  test::TempTree tree;
  tree.File("src/big.jpg", std::string(3 << 20, 'b'));
  tree.File("src/small.jpg", "small");
  tree.Folder("dest");
  test::TempTree config;
  config.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\nExtMode=2\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
  test::Process run({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")}, {}, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  const auto result = run.Wait();
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find(tree.Path("src/big.jpg")), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_EQ(tree.Read("src/big.jpg"), std::string(3 << 20, 'b'));
  // The serial the big file could not use goes to the small one, and the one stored next
  // is one past the last name given.
  EXPECT_EQ(tree.Snapshot("dest"), (Snapshot{{"IMG000000.jpg", "small"}}));
  EXPECT_NE(config.Read("Zelmor.ini").find("\r\nnInit=1\r\n"), std::string::npos) << config.Read("Zelmor.ini");
  ExpectNoTemporaries(tree.Snapshot());
}
#endif

}  // namespace
}  // namespace zelmor
