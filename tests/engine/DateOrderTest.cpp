#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/DateFolders.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/Platform.h"
#include "support/ForwardingFileSystem.h"
#include "support/Photos.h"
#include "support/WalkHarness.h"
#ifndef _WIN32
#include "support/HookedFileSystem.h"
#endif

namespace zelmor {
namespace {

using test::WalkHarness;
using Snapshot = std::map<std::string, std::string>;

// The local clock's moment, as a creation time.
FileTime Local(int year, int month, int day, int hour = 12, int minute = 0) {
  return FileTime{platform::LocalTimeToUtc(year, month, day, hour, minute, 0), 0};
}

// Gives files the creation times a test chooses, by name; a file named with no time has
// none at all (the system's 0). Others keep their real time. Can ask for a stop after a
// number of moves, as the user's button would between two files.
class DatedFileSystem : public test::ForwardingFileSystem {
 public:
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    const auto it = times.find(name);
    if (it == times.end()) return real.CreationTime(dir, name, time);
    time = it->second.value_or(FileTime{});
    return 0;
  }
  int Times(fs::Dir dir, const std::string& name, fs::FileTimes& both) override {
    return test::TimesOfCreation(*this, dir, name, both);
  }
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    const int err = real.Move(from, name, toBase, toPath);
    if (err == 0 && ++moves == stopAfterMoves && runState != nullptr) runState->store(-1);
    return err;
  }

  std::map<std::string, std::optional<FileTime>> times;
  int moves = 0;
  int stopAfterMoves = -1;
  std::atomic<std::int32_t>* runState = nullptr;
};

// Two cards, each walked as a folder of the list, whose photos interleave in time; a
// file's content is its path in the tree.
struct TwoCards {
  TwoCards() {
    const std::pair<const char*, FileTime> files[] = {
        {"camA/a1.jpg", Local(2024, 3, 1, 9)},       {"camA/a2.jpg", Local(2024, 3, 3, 9)},
        {"camA/trip/a3.jpg", Local(2024, 4, 5, 9)},  {"camB/b1.jpg", Local(2024, 3, 2, 9)},
        {"camB/b2.jpg", Local(2024, 3, 4, 9)},       {"camB/b3.jpg", Local(2024, 3, 1, 9)},
    };
    for (const auto& [path, when] : files) {
      h.tree.File(path);
      const std::string name(path);
      fs.times[name.substr(name.rfind('/') + 1)] = when;
    }
    fs.runState = &h.runState;
  }
  void Run() { h.Run(fs, {"camA", "camB"}); }

  WalkHarness h;
  DatedFileSystem fs;
};

TEST(DateOrder, SerialsFollowTheDatesAcrossSourcesTiesInWalkOrder) {
  // Walk order first, as before: camA's files, then camB's.
  const Snapshot walked = {{"IMG000000.jpg", "camA/a1.jpg"}, {"IMG000001.jpg", "camA/a2.jpg"},
                           {"IMG000002.jpg", "camA/trip/a3.jpg"}, {"IMG000003.jpg", "camB/b1.jpg"},
                           {"IMG000004.jpg", "camB/b2.jpg"}, {"IMG000005.jpg", "camB/b3.jpg"}};
  // By date: b3 was taken at the very moment of a1 and comes after it, as the walk met it.
  const Snapshot captured = {{"IMG000000.jpg", "camA/a1.jpg"}, {"IMG000001.jpg", "camB/b3.jpg"},
                             {"IMG000002.jpg", "camB/b1.jpg"}, {"IMG000003.jpg", "camA/a2.jpg"},
                             {"IMG000004.jpg", "camB/b2.jpg"}, {"IMG000005.jpg", "camA/trip/a3.jpg"}};
  for (const std::int32_t order : {0, 1}) {
    SCOPED_TRACE(order);
    TwoCards t;
    t.h.settings.SerialOrder = order;
    t.Run();
    EXPECT_EQ(t.h.tree.Snapshot("dest"), order == 0 ? walked : captured);
    EXPECT_EQ(t.h.params.SerialNo, 6);
    EXPECT_EQ(t.h.outcome.taken, 6u);
    EXPECT_EQ(t.h.outcome.moved, 6u);
    EXPECT_TRUE(t.h.outcome.failures.empty());
    EXPECT_EQ(t.h.tree.Files("camA"), std::vector<std::string>{});
    EXPECT_EQ(t.h.tree.Files("camB"), std::vector<std::string>{});
  }
}

TEST(DateOrder, CaptureOrderFillsNumberedFoldersInDateOrder) {
  TwoCards t;
  t.h.settings.SerialOrder = 1;
  t.h.settings.Partition = 4;
  t.h.settings.nInit = 2;
  t.Run();
  const Snapshot expected = {{"000000/", ""},
                             {"000000/IMG000002.jpg", "camA/a1.jpg"},
                             {"000000/IMG000003.jpg", "camB/b3.jpg"},
                             {"000001/", ""},
                             {"000001/IMG000004.jpg", "camB/b1.jpg"},
                             {"000001/IMG000005.jpg", "camA/a2.jpg"},
                             {"000001/IMG000006.jpg", "camB/b2.jpg"},
                             {"000001/IMG000007.jpg", "camA/trip/a3.jpg"}};
  EXPECT_EQ(t.h.tree.Snapshot("dest"), expected);
}

TEST(DateOrder, EachFileGoesToTheFolderOfItsDayInEveryLayoutAndOrder) {
  const struct {
    std::int32_t layout;
    std::vector<std::string> folders;  // of March 1st, March 4th, April 5th
  } cases[] = {
      {1, {"2024/03", "2024/03", "2024/04"}},
      {2, {"2024/03/01", "2024/03/04", "2024/04/05"}},
      {3, {"2024-03-01", "2024-03-04", "2024-04-05"}},
  };
  for (const auto& c : cases) {
    for (const std::int32_t order : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.layout) + " " + std::to_string(order));
      TwoCards t;
      t.h.settings.FolderLayout = c.layout;
      t.h.settings.SerialOrder = order;
      t.Run();
      const Snapshot dest = t.h.tree.Snapshot("dest");
      // Serials as the order gives them; the folder by the file's own day.
      const auto where = [&](const std::string& source) {
        for (const auto& [path, content] : dest) {
          if (content == source) return path.substr(0, path.rfind('/'));
        }
        return std::string("(missing)");
      };
      EXPECT_EQ(where("camA/a1.jpg"), c.folders[0]);
      EXPECT_EQ(where("camB/b3.jpg"), c.folders[0]);
      EXPECT_EQ(where("camB/b2.jpg"), c.folders[1]);
      EXPECT_EQ(where("camA/trip/a3.jpg"), c.folders[2]);
      const std::string last = order == 0 ? "camB/b3.jpg" : "camA/trip/a3.jpg";
      EXPECT_EQ(t.h.tree.Read("dest/" + c.folders[0] + "/IMG000000.jpg"), "camA/a1.jpg");
      EXPECT_EQ(t.h.tree.Read("dest/" + (order == 0 ? c.folders[0] : c.folders[2]) + "/IMG000005.jpg"), last);
      EXPECT_EQ(t.h.outcome.moved, 6u);
      EXPECT_TRUE(t.h.outcome.failures.empty());
    }
  }
}

TEST(DateOrder, FilesWithoutAnyDateGoToTheirOwnFolderAndComeLast) {
  TwoCards t;
  t.h.tree.File("camA/0undated.jpg");
  t.fs.times["0undated.jpg"] = std::nullopt;
  t.h.settings.FolderLayout = 1;
  t.h.settings.SerialOrder = 1;
  t.Run();
  // Met first by the walk, named last: no date sorts before another's.
  EXPECT_EQ(t.h.tree.Read(std::string("dest/") + kUndatedFolderName + "/IMG000006.jpg"), "camA/0undated.jpg");
  EXPECT_EQ(t.h.tree.Files(std::string("dest/") + kUndatedFolderName), std::vector<std::string>{"IMG000006.jpg"});
  EXPECT_EQ(t.h.outcome.moved, 7u);
}

TEST(DateOrder, FilesPerFolderSplitEachDateFolderAndGoOnFromAnEarlierRun) {
  TwoCards t;
  // An earlier run left March with one numbered folder full and the next holding one file.
  t.h.tree.File("dest/2024/03/000001/IMG000090.jpg", "earlier");
  t.h.tree.File("dest/2024/03/000001/IMG000091.jpg", "earlier");
  t.h.tree.File("dest/2024/03/000002/IMG000092.jpg", "earlier");
  t.h.settings.FolderLayout = 1;
  t.h.settings.SerialOrder = 1;
  t.h.settings.Partition = 2;
  t.Run();
  // March takes five files: one more into 000002, then two each into 000003 and 000004.
  // April's first folder is its own 000001.
  const Snapshot expected = {{"2024/", ""},
                             {"2024/03/", ""},
                             {"2024/03/000001/", ""},
                             {"2024/03/000001/IMG000090.jpg", "earlier"},
                             {"2024/03/000001/IMG000091.jpg", "earlier"},
                             {"2024/03/000002/", ""},
                             {"2024/03/000002/IMG000000.jpg", "camA/a1.jpg"},
                             {"2024/03/000002/IMG000092.jpg", "earlier"},
                             {"2024/03/000003/", ""},
                             {"2024/03/000003/IMG000001.jpg", "camB/b3.jpg"},
                             {"2024/03/000003/IMG000002.jpg", "camB/b1.jpg"},
                             {"2024/03/000004/", ""},
                             {"2024/03/000004/IMG000003.jpg", "camA/a2.jpg"},
                             {"2024/03/000004/IMG000004.jpg", "camB/b2.jpg"},
                             {"2024/04/", ""},
                             {"2024/04/000001/", ""},
                             {"2024/04/000001/IMG000005.jpg", "camA/trip/a3.jpg"}};
  EXPECT_EQ(t.h.tree.Snapshot("dest"), expected);
}

TEST(DateOrder, CaptureOrderRemovesTheFoldersItEmptiedOnceTheirFilesArePlaced) {
  TwoCards t;
  t.h.tree.File("camB/keep/notes.txt");
  t.h.tree.Folder("camA/empty");
  t.h.settings.SerialOrder = 1;
  t.h.settings.DelFolder = 1;
  t.Run();
  // trip held only a photo and empty nothing: both go; keep holds a file left; the
  // listed folders stay.
  EXPECT_FALSE(t.h.tree.Exists("camA/trip"));
  EXPECT_FALSE(t.h.tree.Exists("camA/empty"));
  EXPECT_TRUE(t.h.tree.Exists("camB/keep/notes.txt"));
  EXPECT_TRUE(t.h.tree.Exists("camA"));
  EXPECT_EQ(t.h.outcome.foldersRemoved, 2u);
}

TEST(DateOrder, CopyThenDeleteInCaptureOrderDeletesEachSourceAfterItsCopy) {
  TwoCards t;
  t.h.settings.SerialOrder = 1;
  t.h.settings.ExtMode = 2;
  t.h.settings.FolderLayout = 3;
  t.Run();
  EXPECT_TRUE(t.h.outcome.failures.empty());
  // Copied, then deleted: never counted as moved.
  EXPECT_EQ(t.h.outcome.copiedAndDeleted, 6u);
  EXPECT_EQ(t.h.outcome.moved, 0u);
  EXPECT_EQ(t.h.outcome.copied, 0u);
  EXPECT_EQ(t.h.tree.Read("dest/2024-03-01/IMG000001.jpg"), "camB/b3.jpg");
  EXPECT_EQ(t.h.tree.Files("camA"), std::vector<std::string>{});
  EXPECT_EQ(t.h.tree.Files("camB"), std::vector<std::string>{});
}

TEST(DateOrder, AStopEndsEitherPhaseAndLeavesWhatWasNotReached) {
  // Stopped while the second card is walked: nothing has been placed yet, and nothing is.
  {
    TwoCards t;
    t.h.settings.SerialOrder = 1;
    t.h.view.onShow = [&](const std::string& text) {
      if (text.find("camB") != std::string::npos) t.h.runState.store(-1);
    };
    const Snapshot before = t.h.tree.Snapshot();
    t.Run();
    EXPECT_EQ(t.h.tree.Snapshot(), before);
    EXPECT_EQ(t.h.params.SerialNo, 0);
    EXPECT_EQ(t.h.outcome.taken, 0u);
    // The three of the first card were gathered and never placed, the three of the
    // second never reached.
    EXPECT_EQ(t.h.outcome.notReached, 6u);
  }
  // Stopped while placing, after the second move: the two earliest are placed, the rest
  // are where they were.
  {
    TwoCards t;
    t.h.settings.SerialOrder = 1;
    t.h.settings.FolderLayout = 1;
    t.fs.stopAfterMoves = 2;
    t.Run();
    EXPECT_EQ(t.h.tree.Files("dest"), (std::vector<std::string>{"2024/03/IMG000000.jpg", "2024/03/IMG000001.jpg"}));
    EXPECT_EQ(t.h.tree.Read("dest/2024/03/IMG000001.jpg"), "camB/b3.jpg");
    EXPECT_EQ(t.h.tree.Files("camA"), (std::vector<std::string>{"a2.jpg", "trip/a3.jpg"}));
    EXPECT_EQ(t.h.tree.Files("camB"), (std::vector<std::string>{"b1.jpg", "b2.jpg"}));
    EXPECT_EQ(t.h.params.SerialNo, 2);
    EXPECT_EQ(t.h.outcome.moved, 2u);
    EXPECT_EQ(t.h.outcome.notReached, 4u);
  }
}

TEST(DateOrder, UndoPutsTheTreeBackAndRemovesTheDateFoldersItMade) {
  for (const std::int32_t layout : {1, 2, 3}) {
    SCOPED_TRACE(layout);
    TwoCards t;
    t.h.tree.File("dest/2024/03/older.jpg", "kept");  // a folder the run did not make stays
    t.h.settings.SerialOrder = 1;
    t.h.settings.FolderLayout = layout;
    t.h.settings.Partition = 2;
    t.h.settings.DelFolder = 1;
    const Snapshot before = t.h.tree.Snapshot();
    int error = 0;
    auto writer = JournalWriter::Create(t.h.tree.Path("journal"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    {
      JournalingFileSystem journaled(t.fs, *writer);
      t.h.Run(journaled, {"camA", "camB"});
    }
    const std::string path = writer->Path();
    writer.reset();
    ASSERT_EQ(t.h.outcome.moved, 6u);
    ASSERT_NE(t.h.tree.Snapshot(), before);
    fs::NativeFileSystem native;
    const UndoRunResult undone = UndoRun(path, native, true);
    EXPECT_TRUE(undone.outcome.left.empty());
    Snapshot after = t.h.tree.Snapshot();
    std::erase_if(after, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    Snapshot wanted = before;
    std::erase_if(wanted, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    EXPECT_EQ(after, wanted);
  }
}

#ifndef _WIN32
// The real layer, counting the looks at single files.
class LookCountingFileSystem : public test::HookedFileSystem {
 public:
  int looks = 0;
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    ++looks;
    return HookedFileSystem::Identify(dir, name, id);
  }
};

TEST(DateOrder, PlacedFilesAreWrittenDownByTheNumbersTheirFoldersList) {
  // The files of a run in capture order are moved long after their folders were walked
  // and closed. Each move's record must still name the very file moved, as the walk's
  // do: from the folder's listing, which the first file of each folder proves to give
  // the files' own numbers, rather than from a look at every file.
  test::TempTree tree;
  std::map<std::string, std::uint64_t> inodes;  // content -> the file's number
  for (const char* card : {"camA", "camB"}) {
    for (int i = 0; i < 5; ++i) {
      const std::string rel = std::string(card) + "/p" + std::to_string(i) + ".jpg";
      tree.File(rel);
      struct stat st {};
      ASSERT_EQ(::stat(tree.Path(rel).c_str(), &st), 0);
      inodes[rel] = st.st_ino;
    }
  }
  tree.Folder("dest");
  Settings settings;
  settings.Partition = 0;
  settings.swDate1 = 0;
  settings.SerialOrder = 1;
  RunTexts texts;
  texts.prefix = "IMG";
  texts.destination = tree.Path("dest");
  texts.extList = "jpg";
  RunParameters params;
  ASSERT_EQ(PrepareRun(settings, texts, params), PrepareResult::Ready);
  LookCountingFileSystem real;
  int error = 0;
  auto writer = JournalWriter::Create(tree.Path("journal"), JournalHead{}, error);
  ASSERT_TRUE(writer) << error;
  RunOutcome outcome;
  {
    JournalingFileSystem journaled(real, *writer);
    std::atomic<std::int32_t> runState{1};
    test::RecordingView view;
    FolderWalk walk(journaled, settings, params, runState, view, outcome);
    walk.WalkFolder(tree.Path("camA"));
    walk.WalkFolder(tree.Path("camB"));
    walk.Finish();
  }
  const std::string path = writer->Path();
  writer.reset();
  ASSERT_EQ(outcome.moved, 10u);
  EXPECT_LE(real.looks, 2) << "a look at each moved file";
  JournalContents j;
  ASSERT_TRUE(ReadJournal(path, j));
  int moves = 0;
  for (const JournalRecord& r : j.records) {
    if (r.kind != JournalRecord::Kind::Move) continue;
    ++moves;
    const std::string moved = tree.Read(j.FullPath(r.targetFolder, r.target).substr(tree.root().size() + 1));
    EXPECT_EQ(r.inode, inodes.at(moved)) << moved;
  }
  EXPECT_EQ(moves, 10);
}
#endif

#ifdef ZELMOR_CAPTURE_DATE_BUILT
// Reads dates as the real layer does, telling which folder each read was of, and may
// ask for a stop when a folder's first date is read, as the user's button would.
class DateReadingFileSystem : public test::ForwardingFileSystem {
 public:
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    {
      std::lock_guard lock(mutex);
      ++readsOf[name.substr(0, 3)];
    }
    read.notify_all();
    if (name.substr(0, 3) == stopAt && runState != nullptr) runState->store(-1);
    return real.ReadHead(dir, name, limit, head, size);
  }
  // Whether a date of the folder was read, waiting a while for one.
  bool ReadOf(const std::string& folder) {
    std::unique_lock lock(mutex);
    return read.wait_for(lock, std::chrono::seconds(5), [&] { return readsOf[folder] > 0; });
  }
  std::mutex mutex;
  std::condition_variable read;
  std::map<std::string, int> readsOf;  // by the folder's number, which begins each file's name
  std::string stopAt;
  std::atomic<std::int32_t>* runState = nullptr;
};

TEST(DateOrder, TheNextFoldersDatesAreReadBeforeTheWalkEntersIt) {
  // Three folders of a card, whose photos interleave in time across them. While the walk
  // finishes one folder, the workers go on with the dates of the next; each folder still
  // gets its own dates and verdicts, and the serials follow the dates. A stop while the
  // next folder's dates are read leaves its files where they are.
  const char* const kDays[3][3] = {{"2021:01:01", "2021:01:04", "2021:01:07"},
                                   {"2021:01:02", "2021:01:05", "2019:01:01"},
                                   {"2021:01:03", "2021:01:06", "2021:01:08"}};
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "whole");
    WalkHarness h;
    for (int folder = 0; folder < 3; ++folder) {
      for (int k = 0; k < 3; ++k) {
        const std::string number = std::to_string(100 + folder);
        h.tree.File("src/card/" + number + "CANON/" + number + "_" + std::to_string(k) + ".jpg",
                    test::PhotoWithDate("other/Canon_40D.jpg", "2008:05:30 15:56:01",
                                        std::string(kDays[folder][k]) + " 12:00:00"));
      }
    }
    DateReadingFileSystem fs;
    fs.runState = &h.runState;
    if (stop) fs.stopAt = "102";
    h.settings.SerialOrder = 1;
    h.settings.DateSource = static_cast<std::int32_t>(DateSource::Capture);
    h.settings.swDate0 = 1;  // the photo of 2019 stays
    h.texts.from = {"2020", "1", "1"};
    std::map<std::string, bool> readAhead;
    h.view.onShow = [&](const std::string& text) {
      const std::string folder = text.substr(text.find_last_of("/\\") + 1, 3);
      if (folder == "101" || folder == "102") readAhead[folder] = fs.ReadOf(folder);
    };
    h.Run(fs);
    if (stop) {
      EXPECT_TRUE(readAhead["101"]);
      EXPECT_EQ(h.outcome.moved, 0u) << "a stop during the walk places nothing";
      EXPECT_EQ(h.tree.Files("src").size(), 9u);
      continue;
    }
    EXPECT_TRUE(readAhead["101"]) << "the dates of 101 waited for the walk";
    EXPECT_TRUE(readAhead["102"]) << "the dates of 102 waited for the walk";
    EXPECT_EQ(h.outcome.left.beforeRange, 1u);
    const std::vector<std::string> serials = h.tree.Files("dest");
    ASSERT_EQ(serials.size(), 8u);
    // By date: 100_0, 101_0, 102_0, 100_1, 101_1, 102_1, 100_2, 102_2; the contents tell
    // which photo each serial went to by its date, which is all that differs.
    const char* const kOrder[] = {"2021:01:01", "2021:01:02", "2021:01:03", "2021:01:04",
                                  "2021:01:05", "2021:01:06", "2021:01:07", "2021:01:08"};
    for (std::size_t n = 0; n < serials.size(); ++n) {
      EXPECT_EQ(serials[n], "IMG00000" + std::to_string(n) + ".jpg");
      EXPECT_NE(h.tree.Read("dest/" + serials[n]).find(kOrder[n]), std::string::npos) << serials[n];
    }
  }
}

TEST(DateOrder, FilesWithoutACaptureDateAreNamedWhateverTheDateWasReadFor) {
  // A photo with its capture date and a file without one. Whenever capture dates were
  // read (for the bounds, the order or the date folders), the second is named as judged
  // or placed by its creation time; a run that reads none names none.
  const struct {
    const char* what;
    std::int32_t order, layout, dateSource;
    bool bound;
    bool named;
  } cases[] = {
      {"capture order", 1, 0, 0, false, true},
      {"date folders", 0, 1, 0, false, true},
      {"bounds by capture date", 0, 0, 1, true, true},
      {"bounds by creation time", 0, 0, 0, true, false},
      {"no date at all", 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WalkHarness h;
    h.tree.File("src/a.jpg", test::PhotoBytes("other/Canon_40D.jpg"));
    h.tree.File("src/b.jpg", "no metadata");
    h.settings.SerialOrder = c.order;
    h.settings.FolderLayout = c.layout;
    h.settings.DateSource = c.dateSource;
    h.settings.swDate0 = c.bound ? 1 : 0;
    h.Run();
    EXPECT_EQ(h.outcome.moved, 2u);
    EXPECT_EQ(h.outcome.fellBack, c.named ? std::vector<std::string>{h.tree.Path("src/b.jpg")} : std::vector<std::string>{});
  }
}

TEST(DateOrder, AClockDayNotOnTheCalendarIsFiledAsUndated) {
  // 29 February 2023 never was: the photo is not filed under 1 March, it has no date of
  // its own and goes where its creation time puts it, here none at all.
  WalkHarness h;
  DatedFileSystem fs;
  h.tree.File("src/a.jpg", test::PhotoWithDate("other/Canon_40D.jpg", "2008:05:30 15:56:01", "2023:02:29 12:00:00"));
  h.tree.File("src/b.jpg", test::PhotoWithDate("other/Canon_40D.jpg", "2008:05:30 15:56:01", "2024:02:29 12:00:00"));
  fs.times["a.jpg"] = std::nullopt;
  h.settings.FolderLayout = 2;
  h.Run(fs);
  EXPECT_EQ(h.tree.Files("dest"),
            (std::vector<std::string>{"2024/02/29/IMG000001.jpg", std::string(kUndatedFolderName) + "/IMG000000.jpg"}));
}

TEST(DateOrder, TheCaptureDatePlacesTheFileWhicheverDateTheBoundsApplyTo) {
  // Taken on 2008-05-30 by the camera, made on this disk on 2024-03-01; the bounds hold
  // the year 2024.
  const struct {
    std::int32_t dateSource;
    bool taken;
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dateSource);
    WalkHarness h;
    DatedFileSystem fs;
    h.tree.File("src/photo.jpg", test::PhotoBytes("other/Canon_40D.jpg"));
    fs.times["photo.jpg"] = Local(2024, 3, 1);
    h.settings.DateSource = c.dateSource;
    h.settings.swDate0 = 1;
    h.settings.swDate1 = 1;
    h.texts.from = {"2024", "1", "1"};
    h.texts.to = {"2024", "12", "31"};
    h.settings.FolderLayout = 1;
    h.Run(fs);
    EXPECT_EQ(h.tree.Files("dest"), c.taken ? std::vector<std::string>{"2008/05/IMG000000.jpg"} : std::vector<std::string>{});
    EXPECT_EQ(h.outcome.left.beforeRange, c.taken ? 0u : 1u);
    // Only a run judged by capture dates speaks of files that had none.
    EXPECT_TRUE(h.outcome.fellBack.empty());
  }
}
#endif

TEST(DateFolders, PathsOfTheLayouts) {
  const FileDate captured{DateOrigin::Capture, FileTime{}, WallClock{1999, 12, 31, 23, 59, 59}};
  const std::optional<std::int64_t> when = LocalSeconds(captured);
  ASSERT_TRUE(when);
  const std::string s(1, platform::kSeparator);
  EXPECT_EQ(DateFolderPath(FolderLayout::YearMonth, when), "1999" + s + "12");
  EXPECT_EQ(DateFolderPath(FolderLayout::YearMonthDay, when), "1999" + s + "12" + s + "31");
  EXPECT_EQ(DateFolderPath(FolderLayout::Day, when), "1999-12-31");
  EXPECT_EQ(DateFolderPath(FolderLayout::Numbered, when), "");
  EXPECT_EQ(DateFolderPath(FolderLayout::Day, std::nullopt), kUndatedFolderName);
  // A second later is the next day, and the next year; the order of moments is kept.
  const FileDate next{DateOrigin::Capture, FileTime{}, WallClock{2000, 1, 1, 0, 0, 0}};
  EXPECT_EQ(*LocalSeconds(next), *when + 1);
  EXPECT_EQ(DateFolderPath(FolderLayout::Day, LocalSeconds(next)), "2000-01-01");
  // Before 1970 and on a leap day.
  const FileDate old{DateOrigin::Capture, FileTime{}, WallClock{1960, 2, 29, 8, 0, 0}};
  EXPECT_EQ(DateFolderPath(FolderLayout::Day, LocalSeconds(old)), "1960-02-29");
  // A creation time unknown to the system, or a recorded date no calendar has: no date.
  EXPECT_FALSE(LocalSeconds(FileDate{}));
  EXPECT_FALSE(LocalSeconds(FileDate{DateOrigin::Capture, FileTime{}, WallClock{2020, 13, 1, 0, 0, 0}}));
  // The time that stands in for a capture date is read on the local clock.
  FileDate created;
  created.standIn = Local(2021, 7, 4, 0, 30);
  EXPECT_EQ(DateFolderPath(FolderLayout::Day, LocalSeconds(created)), "2021-07-04");
  EXPECT_EQ(NumberedFolderNumber("000017"), 17);
  EXPECT_EQ(NumberedFolderNumber("1234567"), 1234567);
  for (const char* other : {"00017", "00001a", "", "-00001"}) EXPECT_EQ(NumberedFolderNumber(other), -1) << other;
}

}  // namespace
}  // namespace zelmor
