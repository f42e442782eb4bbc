#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <functional>
#include <stdexcept>
#include <thread>

#include "engine/journal/Journal.h"
#include "engine/fs/NativeFileSystem.h"
#include "run/CountingWalk.h"
#include "run/SearchControl.h"
#include "settings/FormValues.h"
#include "settings/SettingsExchange.h"
#include "settings/SettingsFile.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Texts = std::vector<std::string>;

// The windows as plain values; records what the run showed and can act, as the user
// would, when a given text appears.
class ScriptedView final : public RunView {
 public:
  explicit ScriptedView(FormFields& values) : fields(values) {}
  int FolderCount() const override { return fields.FolderCount(); }
  bool FolderChecked(int i) const override { return fields.FolderChecked(i); }
  std::string FolderText(int i) const override { return fields.FolderText(i); }
  void SetStatusText(const std::string& t) override {
    status.push_back(t);
    if (onText) onText(t);
  }
  void SetFolderText(const std::string& t) override {
    folders.push_back(t);
    if (onText) onText(t);
  }
  void SetInitialValue(const std::string& t) override { fields.SetText(EditField::NextSerial, t); }
  void EnableStart() override { startEnabled = true; }
  void HideProgress() override { progressShown = false; }
  void RunEnded(const RunEnd& end) override { ends.push_back(end); }
  void ShowProgress() override { progressShown = true; }
  void DisableStart() override { startEnabled = false; }

  FormFields& fields;
  Texts status;
  Texts folders;
  std::vector<RunEnd> ends;
  bool startEnabled = true;
  bool progressShown = false;
  std::function<void(const std::string&)> onText;
};

// A file system whose moves can be held until the test lets them go on.
class GatedFileSystem final : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (gate) gate();
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  std::function<void()> gate;
};

struct RunFixture {
  RunFixture() : view(fields), control(fs, settings, runState, view, handOff) {
    tree.Folder("dest");
    SettingsToWindow(Settings{}, fields);
    fields.SetChecked(CheckBox::ToDate, false);
    fields.SetText(EditField::FilesPerFolder, "0");
    fields.SetText(EditField::Destination, tree.Path("dest"));
  }
  void List(const std::string& folder, bool checked = true) { fields.AppendFolder(tree.Path(folder), checked); }
  void RunToEnd() {
    ASSERT_EQ(control.StartCommand(fields), PrepareResult::Ready);
    control.WaitForRun();
  }

  test::TempTree tree;
  GatedFileSystem fs;
  Settings settings;
  std::atomic<std::int32_t> runState{0};
  FormFields fields;
  ScriptedView view;
  HandOff handOff;
  SearchControl control;
};

TEST(SearchControl, NothingCheckedCompletesAtOnce) {
  RunFixture f;
  f.fields.SetText(EditField::NextSerial, "17");
  f.tree.File("a/x.jpg");
  f.List("a", false);
  f.RunToEnd();
  EXPECT_EQ(f.view.status, Texts{"抽出完了"});
  EXPECT_EQ(f.fields.Text(EditField::NextSerial), "17");
  EXPECT_TRUE(f.view.startEnabled);
  EXPECT_FALSE(f.view.progressShown);
  EXPECT_TRUE(f.tree.Exists("a/x.jpg"));
  EXPECT_EQ(f.runState.load(), 0);
}

TEST(SearchControl, StopDuringTheFirstOfThreeFolders) {
  RunFixture f;
  for (const char* p : {"a/1.jpg", "a/sub/2.jpg", "a/z.jpg", "b/3.jpg", "c/4.jpg"}) f.tree.File(p);
  f.List("a");
  f.List("b");
  f.List("c");
  // The user presses the stop button while the file in "sub" is being moved.
  f.fs.gate = [&] {
    if (!f.tree.Exists("a/1.jpg") && f.tree.Exists("a/sub/2.jpg")) f.runState = -1;
  };
  f.RunToEnd();
  const std::string walking = "抽出中 ";
  EXPECT_EQ(f.view.status, (Texts{walking + f.tree.Path("a"), walking + f.tree.Path("b"),
                                  walking + f.tree.Path("c"), "抽出中断"}));
  ASSERT_EQ(f.view.ends.size(), 1u);
  EXPECT_TRUE(f.view.ends[0].stopped);
  EXPECT_EQ(f.view.ends[0].outcome.moved, 2u);
  EXPECT_EQ(f.view.ends[0].nextSerial, 2);
  EXPECT_EQ(f.tree.Files("dest"), (Texts{"IMG000000.jpg", "IMG000001.jpg"}));
  EXPECT_EQ(f.tree.Files("b"), Texts{"3.jpg"});
  EXPECT_EQ(f.tree.Files("c"), Texts{"4.jpg"});
  EXPECT_TRUE(f.tree.Exists("a/z.jpg"));
  EXPECT_EQ(f.fields.Text(EditField::NextSerial), "2");
  // The window shows the folder being walked; one passed while it was busy is skipped.
  ASSERT_FALSE(f.view.folders.empty());
  EXPECT_EQ(f.view.folders.back(), "sub");
  EXPECT_LE(f.view.folders.size(), 2u);
  EXPECT_EQ(f.view.folders.front(), f.view.folders.size() == 2 ? f.tree.Path("a") : "sub");
}

TEST(SearchControl, ListEditsDuringARunTakeEffect) {
  RunFixture f;
  for (const char* p : {"a/1.jpg", "b/2.jpg", "c/3.jpg", "d/4.jpg"}) f.tree.File(p);
  f.List("a");
  f.List("b");
  f.List("c", false);
  f.view.onText = [&](const std::string& t) {
    if (t != "抽出中 " + f.tree.Path("a")) return;
    f.fields.folders()[1].checked = false;  // cleared before its turn: not walked
    f.fields.folders()[2].checked = true;   // set before its turn: walked
    f.List("d");                            // added behind: walked by the same run
  };
  f.RunToEnd();
  EXPECT_EQ(f.tree.Files("b"), Texts{"2.jpg"});
  EXPECT_EQ(f.tree.Snapshot("dest"), (std::map<std::string, std::string>{
                                         {"IMG000000.jpg", "a/1.jpg"},
                                         {"IMG000001.jpg", "c/3.jpg"},
                                         {"IMG000002.jpg", "d/4.jpg"}}));
}

TEST(SearchControl, ASecondStartContinuesTheNumbering) {
  RunFixture f;
  f.tree.File("a/1.jpg");
  f.List("a");
  f.RunToEnd();
  f.tree.File("a/2.jpg");
  f.RunToEnd();
  EXPECT_EQ(f.tree.Snapshot("dest"), (std::map<std::string, std::string>{
                                         {"IMG000000.jpg", "a/1.jpg"}, {"IMG000001.jpg", "a/2.jpg"}}));
  EXPECT_EQ(f.fields.Text(EditField::NextSerial), "2");
}

// The first move of the run waits until a stop has been requested; the test thread
// learns that the worker got there through the hand-off's wake-up.
void HoldFirstMoveUntilStop(RunFixture& f, std::atomic<bool>& reached) {
  f.fs.gate = [&f, &reached] {
    if (reached.exchange(true)) return;
    f.handOff.Wake();
    while (f.runState.load() >= 0) std::this_thread::yield();
  };
}

TEST(SearchControl, CloseDuringARunStoresTheStoppedRunsNextSerial) {
  RunFixture f;
  for (int i = 0; i < 5; ++i) f.tree.File("a/" + std::to_string(i) + ".jpg");
  f.List("a");
  f.fields.SetText(EditField::NextSerial, "40");
  std::atomic<bool> reached{false};
  HoldFirstMoveUntilStop(f, reached);
  ASSERT_EQ(f.control.StartCommand(f.fields), PrepareResult::Ready);
  f.handOff.ServeUntil([&] { return reached.load(); });
  // The close path: stop and wait, then save.
  f.control.StopSearch();
  EXPECT_FALSE(f.view.progressShown);
  Settings saved;
  ASSERT_EQ(SaveSettings(f.tree.Path("Zelmor.ini"), saved, f.fields), 0);
  EXPECT_EQ(saved.nInit, 41);
  EXPECT_EQ(f.tree.Files("dest"), Texts{"IMG000040.jpg"});
  EXPECT_EQ(f.tree.Files("a").size(), 4u);
}

TEST(SearchControl, AStartDuringARunStopsItFirst) {
  RunFixture f;
  for (int i = 0; i < 5; ++i) f.tree.File("a/" + std::to_string(i) + ".jpg");
  f.List("a");
  std::atomic<bool> reached{false};
  HoldFirstMoveUntilStop(f, reached);
  ASSERT_EQ(f.control.StartCommand(f.fields), PrepareResult::Ready);
  f.handOff.ServeUntil([&] { return reached.load(); });
  // The user changes the prefix and starts again while the first run walks.
  f.fields.SetText(EditField::Prefix, "NEW");
  bool visibleThroughout = true;
  f.view.onText = [&](const std::string& t) {
    if (t != "抽出完了" && t != "抽出中断") visibleThroughout &= f.view.progressShown && !f.view.startEnabled;
  };
  ASSERT_EQ(f.control.StartCommand(f.fields), PrepareResult::Ready);
  EXPECT_TRUE(f.view.progressShown);
  EXPECT_FALSE(f.view.startEnabled);
  f.control.WaitForRun();
  EXPECT_TRUE(visibleThroughout);
  // The first run moved one file under the old prefix, the second continued the numbering.
  EXPECT_EQ(f.tree.Files("dest"), (Texts{"IMG000000.jpg", "NEW000001.jpg", "NEW000002.jpg",
                                         "NEW000003.jpg", "NEW000004.jpg"}));
  EXPECT_TRUE(f.view.startEnabled);
}

TEST(SearchControl, AStopBeforeTheFirstFolderIsNeverLost) {
  RunFixture f;
  f.tree.File("a/1.jpg");
  f.List("a");
  // The worker waits in its first hand-off (the length of the list) until this thread
  // serves it, so the stop comes before the walk has begun.
  ASSERT_EQ(f.control.StartCommand(f.fields), PrepareResult::Ready);
  f.control.RequestStop();
  f.control.WaitForRun();
  EXPECT_EQ(f.tree.Files("a"), Texts{"1.jpg"});
  ASSERT_EQ(f.view.ends.size(), 1u);
  EXPECT_TRUE(f.view.ends[0].stopped);
  EXPECT_EQ(f.view.ends[0].outcome.taken, 0u);
  EXPECT_EQ(f.view.status.back(), "抽出中断");
  EXPECT_EQ(f.runState.load(), -1);
}

TEST(SearchControl, TheJournalEndsWithTheRun) {
  RunFixture f;
  f.control.SetJournals(f.tree.Path("journals"));
  f.tree.File("a/1.jpg");
  f.List("a");
  f.RunToEnd();
  // The run is over but not yet released: its journal is complete already.
  ASSERT_EQ(f.view.ends.size(), 1u);
  const std::string path = f.view.ends[0].journalPath;
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, f.control.JournalPath());
  JournalContents journal;
  ASSERT_TRUE(ReadJournal(path, journal));
  EXPECT_TRUE(journal.complete);
  EXPECT_FALSE(f.view.ends[0].stopped);
  EXPECT_EQ(f.view.status.back(), "抽出完了");
  // An undo made now is not followed by a late end record: the journal stays undone.
  ASSERT_EQ(MarkUndone(path), 0);
  f.control.StopSearch();
  ASSERT_TRUE(ReadJournal(path, journal));
  EXPECT_TRUE(journal.undone);
  EXPECT_EQ(f.control.LastRun().journalPath, path);
}

TEST(SearchControl, FailuresAreNotReportedAsAPlainCompletion) {
  RunFixture f;
  f.tree.File("a/1.jpg");
  f.tree.File("a/2.jpg");
  f.tree.File("dest/IMG000000.jpg");  // a taken name is no failure: the next suffix is probed
  f.List("a");
  f.RunToEnd();
  ASSERT_EQ(f.view.ends.size(), 1u);
  EXPECT_EQ(f.view.status.back(), "抽出完了");
  EXPECT_FALSE(f.view.ends[0].NeedsReport());

  RunEnd failed = f.view.ends[0];
  failed.outcome.failures.push_back({"/x", "move", 28});
  EXPECT_EQ(CompletionStatus(failed), "抽出終了（失敗 1件）");
  EXPECT_TRUE(failed.NeedsReport());
  failed.stopped = true;
  EXPECT_EQ(CompletionStatus(failed), "抽出中断（失敗 1件）");
  RunEnd nothing;
  EXPECT_TRUE(nothing.NeedsReport());
}

TEST(SearchControl, ARefusedStartLeavesEverythingAsItWas) {
  RunFixture f;
  f.fields.SetText(EditField::Destination, f.tree.Path("missing"));
  f.view.startEnabled = true;
  EXPECT_EQ(f.control.StartCommand(f.fields), PrepareResult::DestinationNotFolder);
  EXPECT_FALSE(f.view.progressShown);
  EXPECT_TRUE(f.view.startEnabled);
  EXPECT_FALSE(f.control.Walking());
}

TEST(HandOff, ActionsRunInOrderOnTheServingThread) {
  HandOff handOff;
  std::vector<int> order;
  const auto serving = std::this_thread::get_id();
  std::atomic<bool> done{false};
  bool onServingThread = true;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      // Posted and awaited actions keep one order.
      auto action = [&, i] {
        order.push_back(i);
        onServingThread &= std::this_thread::get_id() == serving;
      };
      if (i % 3 == 0) {
        handOff.Post(action);
      } else {
        handOff.Run(action);
      }
    }
    // An action that throws reaches the serving thread; the worker goes on.
    handOff.Run([] { throw std::runtime_error("boom"); });
    handOff.Run([&] { order.push_back(100); });
    done = true;
    handOff.Wake();
  });
  int errors = 0;
  for (;;) {
    try {
      handOff.ServeUntil([&] { return done.load(); });
      break;
    } catch (const std::runtime_error&) {
      ++errors;
    }
  }
  worker.join();
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(onServingThread);
  EXPECT_EQ(errors, 1);
}

TEST(HandOff, PostedActionsNeedNoServingThreadToReturn) {
  std::vector<int> served;
  {
    HandOff handOff;
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i) handOff.Post([&, i] { served.push_back(i); });
    });
    worker.join();  // nobody served: the worker did not wait
    EXPECT_TRUE(served.empty());
    handOff.ServePending();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
    // Left unserved: freed with the hand-off, never run.
    handOff.Post([&] { served.push_back(99); });
  }
  EXPECT_EQ(served.size(), 3u);
}

}  // namespace
}  // namespace zelmor

namespace zelmor {
namespace {

// A tree with what a walk takes, leaves and passes over: files of other extensions, a
// link to a folder (never followed), the destination inside the source, and a listed
// folder that lies inside another listed one.
void MakeMixedTree(RunFixture& f) {
  f.tree.File("a/1.jpg", std::string(1000, 'x'));
  f.tree.File("a/notes.txt");
  f.tree.File("a/sub/2.JPG", std::string(2345, 'y'));
  f.tree.File("a/sub/deeper/3.jpg", "");
  f.tree.File("a/sub/deeper/4.raw");
  f.tree.File("a/out/old.jpg");  // the destination: never taken, never counted
  f.tree.File("outside/5.jpg");
  if (test::TempTree::LinksWork()) f.tree.Link("a/link", f.tree.Path("outside"));
  f.fields.SetText(EditField::Destination, f.tree.Path("a/out"));
  f.List("a");
  f.List("a/sub");  // walked already within "a"
}

TEST(SearchControl, TheCountersTellWhatTheRunDid) {
  // Moved and copied: the counters the windows poll end where the run's outcome ends.
  for (const int mode : {0, 1}) {
    RunFixture f;
    MakeMixedTree(f);
    f.fields.SelectMode(mode);
    f.RunToEnd();
    ASSERT_EQ(f.view.ends.size(), 1u);
    const RunOutcome& o = f.view.ends[0].outcome;
    const RunProgress& p = f.control.Progress();
    EXPECT_EQ(o.taken, 3u) << mode;
    EXPECT_EQ(p.taken.load(), o.taken);
    EXPECT_EQ(p.failed.load(), o.failures.size());
    EXPECT_EQ(p.left.load(), o.left.Files());
    EXPECT_GE(p.left.load(), 2u);
    // Only copies count their data: the three files taken hold 1000 + 2345 + 0 bytes.
    EXPECT_EQ(p.bytesCopied.load(), mode == 1 ? 3345u : 0u) << mode;
  }
}

TEST(SearchControl, TheFilesOfARunAreCountedAlongsideIt) {
  RunFixture f;
  MakeMixedTree(f);
  // The run's first move waits until the count alongside is whole, so that the count is
  // seen to end while the run goes on and to count what the run then takes.
  TotalKind seen = TotalKind::Unknown;
  f.fs.gate = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f.control.Progress().totalKind.load() == TotalKind::Unknown && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    if (seen == TotalKind::Unknown) seen = f.control.Progress().totalKind.load();
  };
  f.RunToEnd();
  ASSERT_EQ(f.view.ends.size(), 1u);
  EXPECT_EQ(seen, TotalKind::Exact);
  EXPECT_EQ(f.control.Progress().total.load(), f.view.ends[0].outcome.taken);
  EXPECT_EQ(f.control.Progress().total.load(), 3u);
  EXPECT_EQ(f.control.Progress().totalBytes.load(), 0u);  // a move's data is not counted
}

TEST(SearchControl, ACountAlongsideReadsFoldersAsTheWalkDoes) {
  RunFixture f;
  MakeMixedTree(f);
  CountScope scope{{f.tree.Path("a"), f.tree.Path("a/sub")}, "jpg", f.tree.Path("a/out"), false};
  fs::NativeFileSystem native;
  using Counted = std::optional<CountedFiles>;
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{3, 0}}));
  // For a copy, the data too: 1000 + 2345 + 0 bytes.
  scope.sizes = true;
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{3, 3345}}));
  scope.sizes = false;
  scope.extList = "jpg;raw";
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{4, 0}}));
  // Without a destination (names given in place) the folder is one like any other.
  scope.destination.clear();
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{5, 0}}));
  // A stop ends the count without a total; a missing folder counts nothing.
  EXPECT_EQ(CountFiles(native, scope, [] { return true; }), std::nullopt);
  scope.folders = {f.tree.Path("missing")};
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{0, 0}}));
}

TEST(SearchControl, ACountAlongsideCountsTheCompanionsThatGoWithTheirPhotos) {
  test::TempTree tree;
  for (const char* f : {"p/IMG_1.JPG", "p/IMG_1.CR2", "p/IMG_1.xmp", "p/IMG_2.CR2", "p/IMG_3.JPG", "p/x.txt"}) {
    tree.File(f);
  }
  CountScope scope{{tree.Path("p")}, "jpg", {}, false};
  fs::NativeFileSystem native;
  using Counted = std::optional<CountedFiles>;
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{2, 0}}));
  // IMG_1's RAW and sidecar go with it; IMG_2's RAW has no taken photo and stays.
  scope.companions = true;
  EXPECT_EQ(CountFiles(native, scope, [] { return false; }), (Counted{{4, 0}}));
}

TEST(SearchControl, WithADateBoundTheTotalIsAnUpperBound) {
  RunFixture f;
  MakeMixedTree(f);
  f.fields.SetChecked(CheckBox::FromDate, true);
  f.fields.SetText(EditField::FromYear, "1990");
  f.fields.SetText(EditField::FromMonth, "1");
  f.fields.SetText(EditField::FromDay, "1");
  TotalKind seen = TotalKind::Unknown;
  f.fs.gate = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f.control.Progress().totalKind.load() == TotalKind::Unknown && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    if (seen == TotalKind::Unknown) seen = f.control.Progress().totalKind.load();
  };
  f.RunToEnd();
  EXPECT_EQ(seen, TotalKind::About);
  EXPECT_EQ(f.control.Progress().total.load(), 3u);
}

}  // namespace
}  // namespace zelmor
