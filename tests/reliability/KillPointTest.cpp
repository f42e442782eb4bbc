// Runs killed (SIGKILL) right after each of their file-system calls in turn, in every
// mode: whichever call was the last, the undo puts the tree back exactly, says truthfully
// what it did, and the serials the killed run gave are not given again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "engine/fs/NativeFileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/Journal.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/RecordFile.h"
#include "run/SearchControl.h"
#include "settings/FormValues.h"
#include "settings/SettingsExchange.h"
#include "support/KillPoints.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using test::Countdown;
using test::InnerPoints;
using test::KillingFileSystem;
using Snapshot = std::map<std::string, std::string>;

// The windows, as far as a run needs them.
class QuietView final : public RunView {
 public:
  explicit QuietView(FormFields& fields) : fields_(fields) {}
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
  FormFields& fields_;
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
  FormFields fields;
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

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.what; }

// One entry per mode, so that the modes run side by side.
class KillPoints : public testing::TestWithParam<Mode> {};

// "copy, written ahead" -> "CopyWrittenAhead".
std::string ModeName(const testing::TestParamInfo<Mode>& info) {
  std::string name;
  bool wordStart = true;
  for (const char* c = info.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    wordStart = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, KillPoints, testing::ValuesIn(kModes), ModeName);

TEST_P(KillPoints, EveryCallIsUndoneExactly) {
  {
    const Mode& mode = GetParam();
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
