// Runs killed (SIGKILL) right after each of their file-system calls in turn, in every
// mode: whichever call was the last, the undo puts the tree back exactly, says truthfully
// what it did, and the serials the killed run gave are not given again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>

#include "engine/fs/NativeFileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/Journal.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/RecordFile.h"
#include "run/SearchControl.h"
#include "settings/FieldValues.h"
#include "settings/SettingsExchange.h"
#include "support/HookedFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Snapshot = std::map<std::string, std::string>;

// Counts file-system calls and kills the process as call number `killAt` returns, before
// its caller sees the answer.
struct Countdown {
  long killAt = 0;
  std::atomic<long> calls{0};
  void Tick() {
    if (++calls == killAt) ::raise(SIGKILL);
  }
};

// The points inside the native layer's operations: a copy's data written, a name reserved
// where the file system has neither rename flags nor links, a rename made (of a
// published copy, or a move's second half).
class InnerPoints final : public test::HookedFileSystem {
 public:
  explicit InnerPoints(Countdown& countdown) : countdown_(countdown) {}

 protected:
  void CopyWritten(int copy) override {
    HookedFileSystem::CopyWritten(copy);
    countdown_.Tick();
  }
  int RenameNoReplace(fs::Dir fromDir, const char* from, fs::Dir toDir, const char* to) override {
    const int err = HookedFileSystem::RenameNoReplace(fromDir, from, toDir, to);
    countdown_.Tick();
    return err;
  }
  // Both sides of the reservation's record: the empty file made, then told.
  void ReservationMade() override { countdown_.Tick(); }
  void NameReserved() override { countdown_.Tick(); }

 private:
  Countdown& countdown_;
};

// Every call of the layer the journal sits on, each a kill point.
class KillingFileSystem final : public fs::FileSystem {
 public:
  KillingFileSystem(fs::FileSystem& inner, Countdown& countdown) : inner_(inner), c_(countdown) {}

  int OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) override {
    return After(inner_.OpenFolder(base, path, followLink, out));
  }
  void CloseFolder(fs::Dir dir) override {
    inner_.CloseFolder(dir);
    c_.Tick();
  }
  int IdentifyFolder(fs::Dir dir, fs::FolderId& id) override { return After(inner_.IdentifyFolder(dir, id)); }
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override { return After(inner_.ListFolder(dir, entries)); }
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    return After(inner_.CreationTime(dir, name, time));
  }
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return After(inner_.Identify(dir, name, id));
  }
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    return After(inner_.ReadHead(dir, name, limit, head, size));
  }
  int OpenToRead(fs::Dir dir, const std::string& path, std::unique_ptr<fs::FileReader>& reader) override {
    return After(inner_.OpenToRead(dir, path, reader));
  }
  bool IsTaken(fs::Dir base, const std::string& path) override { return After(inner_.IsTaken(base, path)); }
  int MakeFolder(fs::Dir base, const std::string& path) override { return After(inner_.MakeFolder(base, path)); }
  int RemoveFolder(fs::Dir base, const std::string& path) override { return After(inner_.RemoveFolder(base, path)); }
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return After(inner_.Move(from, name, toBase, toPath));
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    return After(inner_.Copy(from, name, toBase, toPath, source));
  }
  int Delete(fs::Dir dir, const std::string& name) override { return After(inner_.Delete(dir, name)); }
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override {
    return After(inner_.DeleteCopiedSource(dir, name, source));
  }
  int Flush(fs::Dir dir) override { return After(inner_.Flush(dir)); }
  void SetVerifyCopies(bool verify) override { inner_.SetVerifyCopies(verify); }
  bool CanPrepareCopies() const override { return inner_.CanPrepareCopies(); }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    inner_.PrepareCopy(from, name, toFolder, out);
    c_.Tick();
  }
  void MakeCopiesDurable(const std::vector<fs::PreparedCopy*>& copies) override {
    inner_.MakeCopiesDurable(copies);
    c_.Tick();
  }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override {
    return After(inner_.PublishCopy(copy, toBase, toPath));
  }
  void DiscardCopy(fs::PreparedCopy& copy) override {
    inner_.DiscardCopy(copy);
    c_.Tick();
  }
  int ExpectTemporaries(fs::Dir folder) override { return After(inner_.ExpectTemporaries(folder)); }
  void WatchReservations(fs::ReservationLog* log) override { inner_.WatchReservations(log); }

 private:
  template <typename T>
  T After(T result) {
    c_.Tick();
    return result;
  }
  fs::FileSystem& inner_;
  Countdown& c_;
};

// The windows, as far as a run needs them.
class QuietView final : public RunView {
 public:
  explicit QuietView(FieldValues& fields) : fields_(fields) {}
  int FolderCount() const override { return fields_.FolderCount(); }
  bool FolderChecked(int i) const override { return fields_.FolderChecked(i); }
  std::string FolderText(int i) const override { return fields_.FolderText(i); }
  void SetStatusText(const std::string&) override {}
  void SetFolderText(const std::string&) override {}
  void SetInitialValue(const std::string&) override {}
  void EnableStart() override {}
  void HideProgress() override {}
  void RunEnded(const RunEnd&) override {}
  void ShowProgress() override {}
  void DisableStart() override {}

 private:
  FieldValues& fields_;
};

struct Mode {
  const char* what;
  int moveFile;   // 0: files are renamed where they are
  int extMode;    // 0 move, 1 copy, 2 copy then delete
  bool otherDevice;
  bool ahead;     // copies written ahead of their turn
  bool linkless = false;  // no unnamed files, rename flags or links: names are reserved
};

const Mode kModes[] = {
    {"move", 1, 0, false, false},
    {"move to another file system", 1, 0, true, false},
    {"copy", 1, 1, false, false},
    {"copy, written ahead", 1, 1, false, true},
    {"copy then delete", 1, 2, false, false},
    {"copy then delete, written ahead", 1, 2, false, true},
    {"rename in place", 0, 0, false, false},
    {"copy then delete in place", 0, 2, false, true},
    {"move, names reserved", 1, 0, false, false, true},
    {"copy, written ahead, names reserved", 1, 1, false, true, true},
    {"copy then delete, names reserved", 1, 2, false, false, true},
};

constexpr std::int32_t kFirstSerial = 40;

// The run of `mode` over the tree, in this process, killed after call `killAt`; exits 0
// when it ended before that.
[[noreturn]] void RunAndDie(const Mode& mode, const test::TempTree& tree, const std::string& journals, long killAt) {
  Countdown countdown;
  countdown.killAt = killAt;
  InnerPoints inner(countdown);
  inner.otherDevice = mode.otherDevice;
  inner.copiesAhead = mode.ahead;
  inner.linkless = mode.linkless;
  KillingFileSystem fs(inner, countdown);
  Settings settings;
  settings.MoveFile = mode.moveFile;
  settings.ExtMode = mode.extMode;
  settings.Partition = 2;
  settings.DelFolder = 1;
  settings.swDate1 = 0;
  settings.nInit = kFirstSerial;
  FieldValues fields;
  SettingsToWindow(settings, fields);
  fields.SetText(EditField::Destination, tree.Path("dest"));
  fields.SetText(EditField::Prefix, "IMG");
  fields.SetText(EditField::Extensions, "jpg");
  fields.AppendFolder(tree.Path("src"), true);
  std::atomic<std::int32_t> runState{0};
  QuietView view(fields);
  HandOff handOff;
  {
    SearchControl control(fs, settings, runState, view, handOff);
    control.SetJournals(journals);
    if (control.StartCommand(fields) != PrepareResult::Ready) ::_exit(2);
    control.WaitForRun();
    control.StopSearch();
  }
  ::_exit(0);
}

// Whether a file's name is one a run gives for good (not a hidden temporary).
bool FinalName(const std::string& path) { return path.back() != '/' && path.find(".zelmor-") == std::string::npos; }

std::int64_t SerialOf(const std::string& path) {
  const std::size_t at = path.rfind("IMG");
  if (at == std::string::npos) return -1;
  return std::stoll(path.substr(at + 3, 6));
}

TEST(KillPoints, EveryCallOfEveryModeIsUndoneExactly) {
  for (const Mode& mode : kModes) {
    long killed = 0;
    for (long killAt = 1;; ++killAt) {
      SCOPED_TRACE(testing::Message() << mode.what << ", killed after call " << killAt);
      test::TempTree tree;
      test::TempTree journals;
      for (const char* f : {"src/a.jpg", "src/b.jpg", "src/sub/c.jpg", "src/sub/deeper/d.jpg", "src/sub/e.jpg"}) tree.File(f);
      tree.File("src/notes.txt");
      tree.Folder("dest");
      const Snapshot before = tree.Snapshot();

      std::fflush(nullptr);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) RunAndDie(mode, tree, journals.root(), killAt);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(wasKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

      // Nothing is lost at the kill: every original is whole under a final name, and
      // the undo is told exactly what to expect from what is on the disk now.
      const Snapshot cut = tree.Snapshot();
      std::map<std::string, std::string> originals;  // content -> path
      for (const auto& [path, content] : before) {
        if (path.back() != '/' && path.find(".jpg") != std::string::npos) originals.emplace(content, path);
      }
      std::uint64_t moved = 0, copies = 0, temporaries = 0, foldersMade = 0, foldersRemoved = 0;
      std::int64_t lastSerial = -1;
      std::set<std::string> found;
      for (const auto& [path, content] : cut) {
        if (path.back() == '/') {
          foldersMade += before.count(path) == 0 ? 1u : 0u;
          continue;
        }
        // A hidden temporary, or a name reserved and not yet filled (every original has
        // content): the undo removes both.
        if (!FinalName(path) || content.empty()) {
          ++temporaries;
          continue;
        }
        if (before.count(path) != 0 && before.at(path) == content) continue;  // where it was
        ASSERT_EQ(originals.count(content), 1u) << "a file that is no whole original: " << path;
        found.insert(content);
        lastSerial = std::max(lastSerial, SerialOf(path));
        if (cut.count(originals.at(content)) != 0) {
          ++copies;
        } else {
          ++moved;
        }
      }
      for (const auto& [content, path] : originals) {
        ASSERT_TRUE(cut.count(path) != 0 || found.count(content) != 0) << "lost: " << path;
      }
      for (const auto& [path, content] : before) {
        if (path.back() == '/' && cut.count(path) == 0) ++foldersRemoved;
      }

      const std::vector<std::string> list = ListJournals(journals.root());
      ASSERT_EQ(list.size(), 1u);
      // The system may let go of a killed process's lock on its journal a moment after it
      // reports the death (the last reference to the mapped file is dropped late); until
      // then the run counts as still going.
      for (int waited = 0; wasKilled && platform::RecordFileInUse(list[0]) && waited < 5000; ++waited) ::usleep(1000);
      // The killed run is found as cut short, and the numbering goes on after it.
      const std::vector<CutRun> cutRuns = FindCutRuns(journals.root());
      ASSERT_EQ(cutRuns.size(), wasKilled ? 1u : 0u);
      if (wasKilled && lastSerial >= 0) {
        EXPECT_GT(SerialAfterCutRun(cutRuns[0], kFirstSerial), lastSerial);
        EXPECT_EQ(SerialAfterCutRun(cutRuns[0], kFirstSerial + 1000), kFirstSerial + 1000);
      }

      fs::NativeFileSystem native;
      const UndoRunResult undone = UndoRun(list[0], native, true);
      ASSERT_EQ(undone.start, UndoRunResult::Start::Done);
      for (const RunFailure& f : undone.outcome.left) ADD_FAILURE() << "left " << f.path << ": " << f.action;
      EXPECT_TRUE(undone.marked);
      EXPECT_EQ(tree.Snapshot(), before);
      EXPECT_EQ(undone.outcome.restored, moved);
      EXPECT_EQ(undone.outcome.copiesDeleted, copies);
      EXPECT_EQ(undone.outcome.temporariesRemoved, temporaries);
      EXPECT_EQ(undone.outcome.foldersRemoved, foldersMade);
      EXPECT_EQ(undone.outcome.foldersMade, foldersRemoved);
      if (testing::Test::HasFailure()) return;
      if (!wasKilled) {
        EXPECT_EQ(moved + copies, originals.size()) << "the run that was not killed did not take every file";
        break;  // the run got past its last call
      }
      ++killed;
    }
    // The kills hit every call of a run that did all of its work.
    std::printf("%s: killed at each of %ld calls\n", mode.what, killed);
    EXPECT_GT(killed, 20) << mode.what;
  }
}

}  // namespace
}  // namespace zelmor
