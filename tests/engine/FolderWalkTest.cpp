#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/fs/PlanFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Utf8Path.h"
#include "support/ForwardingFileSystem.h"
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

using test::WalkHarness;
using Files = std::vector<std::string>;

// Files and folders share one sorted list, and a folder is walked at its place in it. Here
// ".hidden.jpg" gets 5, then folder "A" comes before "a.jpg" because its name is the shorter, so
// d.jpg and c.jpg get 6 and 7 before a.jpg gets 8.
TEST(FolderWalk, SerialsFollowNameOrderDepthFirst) {
  WalkHarness h;
  for (const char* f : {"src/b.jpg", "src/A/c.jpg", "src/A/B/d.jpg", "src/a.jpg", "src/Z.JPG",
                        "src/e.txt", "src/.hidden.jpg", "src/noext"}) {
    h.tree.File(f);
  }
  h.settings.order = 3;
  h.settings.nInit = 5;
  h.Run();
  const std::map<std::string, std::string> expected = {
      {"IMG005.jpg", "src/.hidden.jpg"}, {"IMG006.jpg", "src/A/B/d.jpg"},
      {"IMG007.jpg", "src/A/c.jpg"},     {"IMG008.jpg", "src/a.jpg"},
      {"IMG009.jpg", "src/b.jpg"},       {"IMG010.JPG", "src/Z.JPG"}};
  EXPECT_EQ(h.tree.Snapshot("dest"), expected);
  EXPECT_EQ(h.tree.Files("src"), (Files{"e.txt", "noext"}));
  // The serial left behind is the next one to give: 5 + 6 files = 11.
  EXPECT_EQ(h.params.SerialNo, 11);
  EXPECT_EQ(h.view.shown, (Files{h.tree.Path("src"), "A", "B"}));
  EXPECT_EQ(h.outcome.taken, 6u);
  EXPECT_EQ(h.outcome.moved, 6u);
  EXPECT_TRUE(h.outcome.failures.empty());
  // e.txt and noext remain; the emptied folder A counts as gone.
  EXPECT_EQ(h.results, std::vector<std::int32_t>{2});
}

TEST(FolderWalk, EntriesSortByUpperCasedBytesThenByBytes) {
  // Only ASCII letters fold; a shorter name goes before the names it begins; names equal
  // when folded go in byte order; other bytes keep their values ("_" is 0x5F, between
  // the upper- and the lower-case letters).
  const Files given = {"b", "_x", "a\xc3\xa9", "aZ", "A", "Ab", "ab", "a", "aB", "AB", "\xc3\x89", "a_", "ABC", ""};
  // "AB", "Ab", "aB" and "ab" fold to the same key, so plain byte order decides among them. "aZ"
  // precedes "a_" since Z is 0x5A and "_" is 0x5F; folding to lower case would reverse these two.
  const Files expected = {"", "A", "a", "AB", "Ab", "aB", "ab", "ABC", "aZ", "a_", "a\xc3\xa9", "b", "_x", "\xc3\x89"};
  std::vector<fs::Entry> entries;
  for (const auto& name : given) entries.push_back(fs::Entry{name, fs::EntryKind::File});
  SortEntries(entries);
  Files sorted;
  for (const auto& e : entries) sorted.push_back(e.name);
  EXPECT_EQ(sorted, expected);

  // Names that share a beginning (a camera's, in any case) are ordered by what follows
  // it, near and far past its first eight bytes.
  const Files camera = {"IMG_0002.jpg", "img_0001.JPG", "IMG_0001.jpg", "IMG_", "IMG_00010.jpg", "IMG_0001.JPG",
                        "img_0001_0000000002.jpg", "IMG_0001_0000000001.jpg", "dsc_1", "DSC_2"};
  entries.clear();
  for (const auto& name : camera) entries.push_back(fs::Entry{name, fs::EntryKind::File});
  SortEntries(entries);
  sorted.clear();
  for (const auto& e : entries) sorted.push_back(e.name);
  // After "IMG_0001" the next byte decides: "." is 0x2E, "0" is 0x30 and "_" is 0x5F, hence that
  // order. The two long names differ first at their 19th character, so a comparison that stopped
  // at a fixed-length key would leave them unordered.
  EXPECT_EQ(sorted, (Files{"dsc_1", "DSC_2", "IMG_", "IMG_0001.JPG", "IMG_0001.jpg", "img_0001.JPG", "IMG_00010.jpg",
                           "IMG_0001_0000000001.jpg", "img_0001_0000000002.jpg", "IMG_0002.jpg"}));
}

// Modes 0 and 2 end with the sources gone, mode 1 with the sources kept. DelFolder removes folders
// that are empty once walked, including "E", which was empty from the start; "S" survives because
// of its note.
TEST(FolderWalk, ModesAndEmptiedFolders) {
  const struct {
    int mode;
    bool delFolder;
    Files sourceAfter;  // files and folders left under src
    std::size_t destFiles;
  } cases[] = {
      {0, true, {"S/", "S/note.txt", "keep.txt"}, 3},
      {0, false, {"E/", "Q/", "Q/R/", "S/", "S/note.txt", "keep.txt"}, 3},
      {1, true,
       {"Q/", "Q/R/", "Q/R/r.jpg", "S/", "S/note.txt", "S/s.jpg", "keep.txt", "top.jpg"}, 3},
      {1, false,
       {"E/", "Q/", "Q/R/", "Q/R/r.jpg", "S/", "S/note.txt", "S/s.jpg", "keep.txt", "top.jpg"}, 3},
      {2, true, {"S/", "S/note.txt", "keep.txt"}, 3},
      {2, false, {"E/", "Q/", "Q/R/", "S/", "S/note.txt", "keep.txt"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " DelFolder " << c.delFolder);
    WalkHarness h;
    h.tree.File("src/Q/R/r.jpg");
    h.tree.File("src/S/s.jpg");
    h.tree.File("src/S/note.txt");
    h.tree.File("src/keep.txt");
    h.tree.File("src/top.jpg");
    h.tree.Folder("src/E");
    h.settings.ExtMode = c.mode;
    h.settings.DelFolder = c.delFolder ? 1 : 0;
    h.Run();
    Files left;
    for (const auto& [path, content] : h.tree.Snapshot("src")) left.push_back(path);
    EXPECT_EQ(left, c.sourceAfter);
    EXPECT_EQ(h.tree.Files("dest").size(), c.destFiles);
    // Whatever the mode, every taken file's content is at the destination.
    std::multiset<std::string> contents;
    for (const auto& [path, content] : h.tree.Snapshot("dest")) contents.insert(content);
    EXPECT_EQ(contents, (std::multiset<std::string>{"src/Q/R/r.jpg", "src/S/s.jpg", "src/top.jpg"}));
    EXPECT_TRUE(h.outcome.failures.empty());
    // Without copies kept, R goes first, which empties Q, and with E that makes 3. In mode 1 R
    // still holds its file, so E is the one folder removed.
    EXPECT_EQ(h.outcome.foldersRemoved, c.delFolder ? (c.mode == 1 ? 1u : 3u) : 0u);
  }
}

// Creation times chosen by name; everything else is the real file system.
class TimedFileSystem : public test::ForwardingFileSystem {
 public:
  int CreationTime(fs::Dir, const std::string& name, FileTime& time) override {
    time = times.at(name);
    return 0;
  }
  int Times(fs::Dir dir, const std::string& name, fs::FileTimes& both) override {
    return test::TimesOfCreation(*this, dir, name, both);
  }
  std::map<std::string, FileTime> times;
};

TEST(FolderWalk, DateBoundsIncludeTheirEdges) {
  WalkHarness h;
  h.texts.from = {"2004", "5", "1"};
  h.texts.to = {"2004", "5", "1"};
  const FileTime from = *LocalDayToUtc(2004, 5, 1, false);
  const FileTime to = *LocalDayToUtc(2004, 5, 1, true);
  // The four times straddle both bounds as closely as possible: the last nanosecond of the second
  // before the start, the two bounds themselves, and one nanosecond past the end.
  TimedFileSystem fs;
  fs.times = {{"a_before.jpg", {from.sec - 1, 999999999}},
              {"b_from.jpg", from},
              {"c_to.jpg", to},
              {"d_after.jpg", {to.sec, to.nsec + 1}}};
  for (const auto& [name, t] : fs.times) h.tree.File("src/" + name);
  // With serial names off the files keep their names, so the destination listing shows directly
  // which dates were let through.
  h.settings.Numbering = 0;
  h.settings.swDate0 = 1;
  h.settings.swDate1 = 1;
  h.Run(fs);
  EXPECT_EQ(h.tree.Files("dest"), (Files{"b_from.jpg", "c_to.jpg"}));

  // The two files left by the first run are still in src; without bounds they follow, which makes
  // 4.
  h.settings.swDate0 = 0;
  h.settings.swDate1 = 0;
  h.Run(fs);
  EXPECT_EQ(h.tree.Files("dest").size(), 4u);
  EXPECT_TRUE(h.tree.Files("src").empty());
}

TEST(FolderWalk, LeftEntriesAreCountedByReason) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  WalkHarness h;
  h.texts.from = {"2004", "5", "1"};
  h.texts.to = {"2004", "5", "31"};
  const FileTime from = *LocalDayToUtc(2004, 5, 1, false);
  const FileTime to = *LocalDayToUtc(2004, 5, 31, true);
  TimedFileSystem fs;
  // notes.txt, noext and the two links have no date here on purpose: extension and kind must be
  // judged before the date is read.
  fs.times = {{"early1.jpg", {from.sec - 1, 0}}, {"early2.png", {from.sec - 86400, 0}},
              {"late.jpg", {to.sec + 1, 0}}, {"in.jpg", from}, {"sub.jpg", to}};
  h.tree.File("src/early1.jpg");
  h.tree.File("src/early2.png");
  h.tree.File("src/late.jpg");
  h.tree.File("src/in.jpg");
  h.tree.File("src/notes.txt");
  h.tree.File("src/noext");
  h.tree.File("src/sub/sub.jpg");
  h.tree.Link("src/link.jpg", "in.jpg");
#ifdef _WIN32
  // Windows has no named pipes among files: a second link stands in for the pipe.
  h.tree.Link("src/pipe.jpg", "in.jpg");
#else
  ASSERT_EQ(::mkfifo(h.tree.Path("src/pipe.jpg").c_str(), 0600), 0);
#endif
  h.settings.swDate0 = 1;
  h.settings.swDate1 = 1;
  // "src/sub" is listed after "src", which walked it already; the destination lies in "src".
  h.texts.destination = h.tree.Path("src/dest");
  h.tree.Folder("src/dest");
  h.Run(fs, {"src", "src/sub", "nothere"});
  EXPECT_EQ(h.outcome.taken, 2u);
  // The links count covers link.jpg and pipe.jpg. The three folders are the destination met inside
  // "src", "src/sub" listed again, and the missing "nothere". in.jpg and sub.jpg lie exactly on
  // the bounds and are taken.
  EXPECT_EQ(h.outcome.left, (LeftCounts{.beforeRange = 2, .afterRange = 1, .extension = 2, .link = 2, .folder = 3}));
  // 2 + 1 + 2 + 2 = 7; folders are left out of this sum.
  EXPECT_EQ(h.outcome.left.Files(), 7u);

  // Without bounds the dates play no part and are not read.
  h.outcome = RunOutcome();
  h.settings.swDate0 = 0;
  h.settings.swDate1 = 0;
  // With the table empty, a single date request would throw.
  fs.times.clear();
  h.Run(fs, {"src"});
  EXPECT_EQ(h.outcome.left, (LeftCounts{.extension = 2, .link = 2, .folder = 1}));
}

// Every file the walk comes to has a row saying what became of it, for the lists of the
// plan and the report: where a taken file went (it holds its source's bytes there), why
// one was left, the twin of one the destination holds already, the date it was judged by.
TEST(FolderWalk, EveryFileMetHasARowSayingWhatBecameOfIt) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  struct Case {
    const char* name;
    std::int32_t moveFile, extMode, partition;
  };
  for (const Case& c : {Case{"move into numbered folders", 1, 0, 2}, Case{"copy", 1, 1, 0},
                        Case{"copy then delete", 1, 2, 0}, Case{"rename in place", 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    WalkHarness h;
    h.texts.from = {"2004", "5", "1"};
    h.texts.to = {"2004", "5", "31"};
    const FileTime from = *LocalDayToUtc(2004, 5, 1, false);
    TimedFileSystem fs;
    fs.times = {{"early.jpg", {from.sec - 1, 0}}, {"a.jpg", from}, {"b.jpg", from}, {"c.png", from}, {"twin.jpg", from}};
    h.tree.File("src/early.jpg");
    h.tree.File("src/a.jpg");
    h.tree.File("src/sub/b.jpg");
    h.tree.File("src/sub/c.png");
    h.tree.File("src/twin.jpg", "held already");
    h.tree.File("dest/old.jpg", "held already");
    h.tree.File("src/notes.txt");
    h.tree.Link("src/link.jpg", "a.jpg");
    h.settings.MoveFile = c.moveFile;
    h.settings.ExtMode = c.extMode;
    h.settings.Partition = c.partition;
    h.settings.SkipIdentical = 1;
    h.settings.swDate0 = 1;
    h.Run(fs);
    std::map<std::string, const FileRow*> rows;
    for (const FileRow& row : h.outcome.files) EXPECT_TRUE(rows.emplace(row.path, &row).second) << row.path;
    const auto row = [&](const std::string& rel) -> const FileRow& {
      static const FileRow none;
      const auto it = rows.find(h.tree.Path(rel));
      return it == rows.end() ? none : *it->second;
    };
    std::size_t taken = 0;
    for (const char* rel : {"src/a.jpg", "src/sub/b.jpg", "src/sub/c.png"}) {
      const FileRow& r = row(rel);
      EXPECT_EQ(r.fate, FileFate::Taken) << rel;
      ASSERT_FALSE(r.to.empty()) << rel;
      ASSERT_EQ(r.to.rfind(h.tree.root(), 0), 0u) << r.to;
      EXPECT_EQ(h.tree.Read(r.to.substr(h.tree.root().size() + 1)), rel);
      EXPECT_TRUE(r.dated);
      EXPECT_EQ(r.date.created, from);
      ++taken;
    }
    // Renaming in place has no destination to hold a twin: that file is taken too.
    EXPECT_EQ(taken + (c.moveFile == 0 ? 1 : 0), h.outcome.taken);
    EXPECT_EQ(row("src/early.jpg").fate, FileFate::Left);
    EXPECT_EQ(row("src/early.jpg").why, LeftWhy::BeforeRange);
    EXPECT_EQ(row("src/notes.txt").why, LeftWhy::Extension);
    EXPECT_FALSE(row("src/notes.txt").dated);
    EXPECT_EQ(row("src/link.jpg").why, LeftWhy::Link);
    if (c.moveFile != 0) {
      EXPECT_EQ(row("src/twin.jpg").fate, FileFate::AlreadyThere);
      EXPECT_EQ(row("src/twin.jpg").to, h.tree.Path("dest/old.jpg"));
    } else {
      EXPECT_EQ(row("src/twin.jpg").fate, FileFate::Taken);
    }
  }
}

// A plan's rows name the places its steps would put the files.
TEST(FolderWalk, APlansRowsNameThePlacesOfItsSteps) {
  WalkHarness h;
  for (const char* f : {"src/a.jpg", "src/b.jpg", "src/sub/c.jpg", "src/d.txt"}) h.tree.File(f);
  h.tree.File("dest/IMG000001.jpg", "taken name");
  h.settings.Partition = 2;
  fs::PlanFileSystem plan;
  h.Run(plan);
  std::map<std::string, std::string> planned;
  for (const fs::PlannedStep& step : plan.Steps()) {
    if (step.kind == fs::PlannedStep::Kind::Move) planned[step.from] = step.to;
  }
  std::map<std::string, std::string> rows;
  for (const FileRow& row : h.outcome.files) {
    if (row.fate == FileFate::Taken) rows[row.path] = row.to;
  }
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows, planned);
  EXPECT_TRUE(h.tree.Exists("src/a.jpg"));
}

TEST(FolderWalk, TakenNamesGetSuffixesAndNothingIsReplaced) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  WalkHarness h;
  // The obstacles differ in kind: a file, a folder, a dangling link, and a file whose first suffix
  // is taken as well. All four serial names are blocked, so each source needs a suffix, and d.jpg
  // needs [1].
  h.tree.File("dest/IMG000000.jpg", "old file");
  h.tree.Folder("dest/IMG000001.jpg");
  h.tree.Link("dest/IMG000002.jpg", "nowhere");
  h.tree.File("dest/IMG000003[0].jpg", "old suffixed");
  h.tree.File("dest/IMG000003.jpg", "old 3");
  for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg", "src/d.jpg"}) h.tree.File(f);
  for (int mode : {0, 1}) {
    h.settings.ExtMode = mode;
    h.Run();
  }
  const auto dest = h.tree.Snapshot("dest");
  EXPECT_EQ(dest.at("IMG000000.jpg"), "old file");
  EXPECT_EQ(dest.at("IMG000002.jpg"), "-> nowhere");
  EXPECT_EQ(dest.at("IMG000003.jpg"), "old 3");
  EXPECT_EQ(dest.at("IMG000003[0].jpg"), "old suffixed");
  EXPECT_EQ(dest.at("IMG000000[0].jpg"), "src/a.jpg");
  EXPECT_EQ(dest.at("IMG000001[0].jpg"), "src/b.jpg");
  EXPECT_EQ(dest.at("IMG000002[0].jpg"), "src/c.jpg");
  EXPECT_EQ(dest.at("IMG000003[1].jpg"), "src/d.jpg");
  // The second run (copy mode) found the sources moved away: nothing more.
  EXPECT_EQ(h.tree.Files("dest").size(), 8u);
}

// The serial runs on through sub-folders: the old IMG000001.jpg gets 0, then "sub" sorts before
// "x.jpg", so z.png gets 1, x.jpg 2 and y.JPG 3. Files stay in their own folder, which is why
// "sub" can hold an IMG000001 too.
TEST(FolderWalk, RenamingInPlace) {
  WalkHarness h;
  h.tree.File("src/x.jpg");
  h.tree.File("src/y.JPG");
  h.tree.File("src/IMG000001.jpg");
  h.tree.File("src/sub/z.png");
  h.settings.MoveFile = 0;
  h.settings.Partition = 100;  // no sub-folders when renaming in place
  h.Run();
  const std::map<std::string, std::string> expected = {
      {"IMG000000.jpg", "src/IMG000001.jpg"}, {"IMG000002.jpg", "src/x.jpg"},
      {"IMG000003.JPG", "src/y.JPG"},         {"sub/", ""},
      {"sub/IMG000001.png", "src/sub/z.png"}};
  EXPECT_EQ(h.tree.Snapshot("src"), expected);
  EXPECT_EQ(h.outcome.renamed, 4u);
  EXPECT_TRUE(h.tree.Snapshot("dest").empty());

  // Without serial names a file's own name is taken by itself: it gets the first suffix.
  h.settings.Numbering = 0;
  // Limits the second run to the one png, so the renamed jpg files are not touched again.
  h.texts.extList = "png";
  h.Run();
  EXPECT_EQ(h.tree.Files("src/sub"), (Files{"IMG000001[0].png"}));
}

TEST(FolderWalk, NumberedSubFolders) {
  WalkHarness h;
  for (int i = 0; i < 7; ++i) h.tree.File("src/f" + std::to_string(i) + ".jpg");
  // Serials count even when names do not show them. f0 has serial 2 and 2 / 3 = 0; f1 to f3 have 3
  // to 5 and go to folder 1; f4 to f6 have 6 to 8 and go to folder 2.
  h.settings.Partition = 3;
  h.settings.nInit = 2;
  h.settings.Numbering = 0;
  h.Run();
  EXPECT_EQ(h.tree.Files("dest"),
            (Files{"000000/f0.jpg", "000001/f1.jpg", "000001/f2.jpg", "000001/f3.jpg",
                   "000002/f4.jpg", "000002/f5.jpg", "000002/f6.jpg"}));
}

TEST(FolderWalk, ARunThatTakesNothingMakesNoNumberedFolder) {
  WalkHarness h;
  h.tree.File("src/notes.txt");
  h.settings.nInit = 250;
  h.Run();
  EXPECT_EQ(h.outcome.taken, 0u);
  EXPECT_EQ(h.outcome.left.extension, 1u);
  // A snapshot lists folders as well as files, so an empty map also rules out an empty numbered
  // folder.
  EXPECT_EQ(h.tree.Snapshot("dest"), (std::map<std::string, std::string>{}));
}

// Fails chosen operations with a chosen error, as a read-only folder or a full disk would.
class FailingFileSystem : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (failNames.count(name) != 0) return error;
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  // The journaling layer moves a file it knows by its number alone this way.
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (failNames.count(name) != 0) return error;
    return ForwardingFileSystem::Rename(from, name, toBase, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    if (failNames.count(name) != 0) return error;
    return ForwardingFileSystem::Copy(from, name, toBase, toPath, source);
  }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    if (failNames.count(name) != 0) {
      out.folder = toFolder;
      out.error = error;
      return;
    }
    ForwardingFileSystem::PrepareCopy(from, name, toFolder, out);
  }
  std::set<std::string> failNames;
  int error = EACCES;
};

TEST(FolderWalk, AFailedFileStaysAndLeavesItsSerialToTheNext) {
  for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " ahead " << ahead);
    WalkHarness h;
    h.tree.File("src/a.jpg");
    h.tree.File("src/b.jpg");
    h.tree.File("src/c.jpg");
    h.settings.ExtMode = mode;
    h.settings.DelFolder = 1;
    FailingFileSystem fs;
    fs.failNames = {"b.jpg"};
    fs.copiesAhead = ahead;
    h.Run(fs);
    EXPECT_EQ(h.tree.Snapshot("dest"),
              (std::map<std::string, std::string>{{"IMG000000.jpg", "src/a.jpg"},
                                                  {"IMG000001.jpg", "src/c.jpg"}}));
    EXPECT_TRUE(h.tree.Exists("src/b.jpg"));
    EXPECT_EQ(h.params.SerialNo, 2);
    ASSERT_EQ(h.outcome.failures.size(), 1u);
    EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/b.jpg"));
    EXPECT_EQ(h.outcome.failures[0].error, EACCES);
  }
}

TEST(FolderWalk, SerialsGoOnlyToFilesPlaced) {
  // A disk that fills, or files that fail in the middle: the names given stay contiguous,
  // numbered folders (also within a date folder) fill with files placed only, and the
  // serial after the last name given is the one the run leaves and its journal tells.
  const struct {
    const char* what;
    std::set<std::string> failing;
    std::int32_t partition, layout;
    std::vector<std::string> placed;  // below the destination (below the date folder), a.jpg on
  } cases[] = {
      {"a full disk from the third file", {"c.jpg", "d.jpg", "e.jpg", "f.jpg"}, 0, 0,
       {"IMG000000.jpg", "IMG000001.jpg"}},
      {"failing in the middle", {"b.jpg", "d.jpg"}, 0, 0,
       {"IMG000000.jpg", "IMG000001.jpg", "IMG000002.jpg", "IMG000003.jpg"}},
      {"numbered folders", {"b.jpg", "d.jpg"}, 2, 0,
       {"000000/IMG000000.jpg", "000000/IMG000001.jpg", "000001/IMG000002.jpg", "000001/IMG000003.jpg"}},
      {"numbered folders in date folders", {"b.jpg", "d.jpg"}, 2, 2,
       {"000001/IMG000000.jpg", "000001/IMG000001.jpg", "000002/IMG000002.jpg", "000002/IMG000003.jpg"}},
  };
  for (const auto& c : cases) {
    for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << " mode " << mode << " ahead " << ahead);
      WalkHarness h;
      std::vector<std::string> placing;
      for (const char* f : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) {
        h.tree.File(std::string("src/") + f);
        if (c.failing.count(f) == 0) placing.push_back(std::string("src/") + f);
      }
      h.settings.ExtMode = mode;
      h.settings.Partition = c.partition;
      h.settings.FolderLayout = c.layout;
      FailingFileSystem fs;
      fs.error = ENOSPC;
      fs.failNames = c.failing;
      fs.copiesAhead = ahead;
      int error = 0;
      auto writer = JournalWriter::Create(h.tree.Path("journal"), JournalHead{}, error);
      ASSERT_TRUE(writer) << error;
      {
        JournalingFileSystem layer(fs, *writer, &h.params.SerialNo);
        h.Run(layer);
      }
      const std::string journal = writer->Path();
      writer.reset();
      // Where each file went, below the date folder where there is one (its name follows
      // the local day, which is not the test's to know): its numbered folder and name.
      std::map<std::string, std::string> placed;
      for (const auto& [path, content] : h.tree.Snapshot("dest")) {
        if (path.back() == '/') continue;
        std::size_t at = path.rfind('/');
        if (c.partition != 0) at = path.rfind('/', at - 1);
        placed[at == std::string::npos ? path : path.substr(at + 1)] = content;
      }
      std::map<std::string, std::string> expected;
      for (std::size_t k = 0; k < c.placed.size(); ++k) expected[c.placed[k]] = placing[k];
      EXPECT_EQ(placed, expected);
      EXPECT_EQ(h.outcome.failures.size(), c.failing.size());
      EXPECT_EQ(h.params.SerialNo, static_cast<std::int32_t>(c.placed.size()));
      JournalContents contents;
      ASSERT_TRUE(ReadJournal(journal, contents));
      EXPECT_EQ(contents.NextSerial(), static_cast<std::int64_t>(c.placed.size()));
    }
  }
}

TEST(FolderWalk, AFolderMadeForAFileThatCouldNotGoIsRemoved) {
  // A full disk: every file fails. The numbered folder, or the date folders, made for
  // the first of them stay empty and go at the end; a folder that was there stays.
  const struct {
    const char* what;
    std::int32_t partition, layout;
    bool failAll;
    std::vector<std::string> folders;  // left in the destination
  } cases[] = {
      {"numbered folders", 2, 0, true, {"kept/"}},
      {"date folders", 0, 1, true, {"kept/"}},
      {"date and numbered folders", 2, 2, true, {"kept/"}},
      // The two that failed left their serials, and the folder made for them, to the third.
      {"numbered folders, the last file placed", 2, 0, false, {"000000/", "kept/"}},
  };
  for (const auto& c : cases) {
    for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << " mode " << mode << " ahead " << ahead);
      WalkHarness h;
      h.tree.Folder("dest/kept");
      h.tree.File("src/a.jpg");
      h.tree.File("src/b.jpg");
      h.tree.File("src/c.jpg");
      h.settings.ExtMode = mode;
      h.settings.Partition = c.partition;
      h.settings.FolderLayout = c.layout;
      FailingFileSystem fs;
      fs.error = ENOSPC;
      fs.failNames = c.failAll ? std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"} : std::set<std::string>{"a.jpg", "b.jpg"};
      fs.copiesAhead = ahead;
      h.Run(fs);
      std::vector<std::string> folders;
      for (const auto& [path, content] : h.tree.Snapshot("dest")) {
        if (path.back() == '/' && path.find('/') == path.size() - 1) folders.push_back(path);
      }
      EXPECT_EQ(folders, c.folders);
      EXPECT_EQ(h.outcome.failures.size(), c.failAll ? 3u : 2u);
    }
  }
}

#ifndef _WIN32
// Linux only: Windows has no permission bits that make a folder read-only.
TEST(FolderWalk, ReadOnlySourceFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root; the injected failure above covers it";
  WalkHarness h;
  h.tree.File("src/ro/a.jpg");
  h.tree.File("src/b.jpg");
  ASSERT_EQ(::chmod(h.tree.Path("src/ro").c_str(), 0555), 0);
  h.settings.DelFolder = 1;
  h.Run();
  // b.jpg comes first by name and gets serial 0; ro/a.jpg's serial 1 is used up.
  EXPECT_TRUE(h.tree.Exists("src/ro/a.jpg"));
  EXPECT_EQ(h.tree.Files("dest"), (Files{"IMG000000.jpg"}));
  EXPECT_EQ(h.params.SerialNo, 2);
  ASSERT_EQ(h.outcome.failures.size(), 1u);
  EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/ro/a.jpg"));
  EXPECT_EQ(h.outcome.failures[0].error, EACCES);
}
#endif

// Another process takes the chosen name between the probe and the operation.
class RacingFileSystem : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    Race(toBase, toPath);
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    Race(toBase, toPath);
    return ForwardingFileSystem::Copy(from, name, toBase, toPath, source);
  }
  // Preparing a copy involves no final name, so the race belongs here, where the name is used.
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override {
    Race(toBase, toPath);
    return ForwardingFileSystem::PublishCopy(copy, toBase, toPath);
  }
  // Returns void because the ASSERT macros need that; a failed one leaves just this function, and
  // the forwarded call still runs.
  void Race(fs::Dir base, const std::string& path) {
    // The plain name and its first suffix are taken just in time.
    if (races < 2 && path.find("IMG000000") != std::string::npos) {
      // Capped at two, because an intruder on each attempt would keep the walk from ever finding a
      // free name. Both the plain name and "IMG000000[0]" contain the text searched for.
      ++races;
      // The current-directory constant stands for no opened folder, so its path is obtained from
      // the platform instead of from PathOf.
      const std::string full = platform::JoinPath(base == fs::kCurrentDir ? platform::CurrentFolder() : real.PathOf(base), path);
      ASSERT_FALSE(real.IsTaken(fs::kCurrentDir, full));
      // The stream is a temporary and closes at the end of this statement, so the file is complete
      // before the check below.
      std::ofstream(platform::PathFromUtf8(full), std::ios::binary) << "intruder";
      ASSERT_TRUE(real.IsTaken(fs::kCurrentDir, full));
    }
  }
  int races = 0;
};

TEST(FolderWalk, ANameTakenAfterTheProbeIsProbedOn) {
  for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " ahead " << ahead);
    WalkHarness h;
    h.tree.File("src/a.jpg");
    h.settings.ExtMode = mode;
    RacingFileSystem fs;
    fs.copiesAhead = ahead;
    h.Run(fs);
    // The file keeps serial 0 and moves on through the suffixes: the plain name is lost, then [0],
    // and [1] succeeds. Neither intruder is overwritten.
    EXPECT_EQ(h.tree.Snapshot("dest"),
              (std::map<std::string, std::string>{{"IMG000000.jpg", "intruder"},
                                                  {"IMG000000[0].jpg", "intruder"},
                                                  {"IMG000000[1].jpg", "src/a.jpg"}}))
        << mode;
  }
}

class CountingFileSystem : public test::ForwardingFileSystem {
 public:
  bool IsTaken(fs::Dir base, const std::string& path) override {
    ++probes;
    return ForwardingFileSystem::IsTaken(base, path);
  }
  int probes = 0;
};

TEST(FolderWalk, RepeatedCollisionsTakeTheFirstFreeSuffixWithoutProbingAgain) {
  WalkHarness h;
  constexpr int kFolders = 40;
  // Counting from 100 keeps the folder names equally long, so name order is number order and the
  // suffix of each file can be predicted.
  for (int i = 0; i < kFolders; ++i) h.tree.File("src/f" + std::to_string(100 + i) + "/a.jpg");
  h.tree.File("dest/a.jpg", "resident");
  h.tree.File("dest/a[1].jpg", "resident 1");
  h.tree.File("dest/a[3].jpg", "resident 3");
  h.settings.Numbering = 0;
  CountingFileSystem fs;
  h.Run(fs);
  const auto dest = h.tree.Snapshot("dest");
  EXPECT_EQ(dest.at("a[0].jpg"), "src/f100/a.jpg");
  EXPECT_EQ(dest.at("a[2].jpg"), "src/f101/a.jpg");
  EXPECT_EQ(dest.at("a[4].jpg"), "src/f102/a.jpg");
  EXPECT_EQ(dest.at("a[5].jpg"), "src/f103/a.jpg");
  // The residents hold [1] and [3], so from the third file on the suffix is the file's index plus
  // 2: index 39 gets [41].
  EXPECT_EQ(dest.at("a[41].jpg"), "src/f139/a.jpg");
  EXPECT_EQ(dest.at("a[3].jpg"), "resident 3");
  // Probing from [0] for every file would take about 40 * 40 / 2 probes.
  EXPECT_LT(fs.probes, 3 * kFolders);
}

TEST(FolderWalk, EachFileIsTakenOnce) {
  WalkHarness h;
  h.tree.File("src/a.jpg");
  h.tree.File("src/sub/b.jpg");
  h.tree.File("src/z.jpg");
  h.texts.destination = h.tree.Path("src/out");
  h.tree.Folder("src/out");
  h.tree.File("src/out/IMG000000.jpg", "gathered before");
  // Copying leaves the sources in place, so a folder walked twice would really yield its files
  // twice; a move would hide the mistake.
  h.settings.ExtMode = 1;
  // The tree listed twice and a folder inside it listed too.
  h.Run({"src", "src/sub", "src"});
  EXPECT_EQ(h.tree.Snapshot("src/out"),
            (std::map<std::string, std::string>{{"IMG000000.jpg", "gathered before"},
                                                {"IMG000000[0].jpg", "src/a.jpg"},
                                                {"IMG000001.jpg", "src/sub/b.jpg"},
                                                {"IMG000002.jpg", "src/z.jpg"}}));
  EXPECT_EQ(h.outcome.taken, 3u);
  // A listed folder that was walked already reports 1, however many entries it holds.
  EXPECT_EQ(h.results[1], 1);
  EXPECT_EQ(h.results[2], 1);
}

// Folders the run writes into are never its sources, however they are listed: a numbered
// sub-folder it fills, one filled by an earlier run, any folder inside the destination,
// and a link leading to one. Their files are gathered already; taking them again would
// put each file in the destination twice.
TEST(FolderWalk, FoldersOfTheDestinationAreNoSources) {
  const bool links = test::TempTree::LinksWork();
  const struct {
    const char* what;
    std::vector<std::string> listed;
    bool needsLink;
  } cases[] = {
      {"the sub-folder being filled, listed after the source", {"src", "dest/000001"}, false},
      {"a sub-folder an earlier run filled, listed first", {"dest/000000", "src"}, false},
      {"a folder deeper in the destination", {"src", "dest/000000/keep"}, false},
      {"a link to the sub-folder being filled", {"src", "tosub"}, true},
  };
  for (const auto& c : cases) {
    if (c.needsLink && !links) continue;
    SCOPED_TRACE(c.what);
    WalkHarness h;
    h.tree.File("src/a.jpg");
    h.tree.File("src/b.jpg");
    h.tree.File("dest/000000/IMG000000.jpg", "gathered before");
    h.tree.File("dest/000000/keep/k.jpg", "kept");
    // The target does not exist yet: the link dangles until the run makes folder 000001, so
    // checking it once before the run would not be enough.
    if (c.needsLink) h.tree.Link("tosub", h.tree.Path("dest/000001"));
    // One file per folder: serial 1 goes to 000001 and serial 2 to 000002. Copy mode keeps the
    // sources, so a second taking would show up in the snapshot.
    h.settings.Partition = 1;
    h.settings.nInit = 1;
    h.settings.ExtMode = 1;
    h.Run(c.listed);
    EXPECT_EQ(h.tree.Snapshot("dest"),
              (std::map<std::string, std::string>{{"000000/", ""},
                                                  {"000000/IMG000000.jpg", "gathered before"},
                                                  {"000000/keep/", ""},
                                                  {"000000/keep/k.jpg", "kept"},
                                                  {"000001/", ""},
                                                  {"000001/IMG000001.jpg", "src/a.jpg"},
                                                  {"000002/", ""},
                                                  {"000002/IMG000002.jpg", "src/b.jpg"}}));
    EXPECT_EQ(h.outcome.taken, 2u);
    EXPECT_EQ(h.outcome.copied, 2u);
    // The one folder counted is the listed folder inside the destination, which was turned down.
    EXPECT_EQ(h.outcome.left.folder, 1u);
  }
}

TEST(FolderWalk, LinksAreNotFollowed) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  WalkHarness h;
  test::TempTree outside;
  outside.File("o.jpg");
  h.tree.File("src/a.jpg");
  h.tree.Link("src/tofolder", outside.root());
  h.tree.Link("src/tofile.jpg", outside.Path("o.jpg"));
  // A link to its own parent: following it would lead back into "src" without end.
  h.tree.Link("src/loop", "..");
  h.settings.DelFolder = 1;
  h.Run();
  EXPECT_EQ(h.tree.Files("dest"), (Files{"IMG000000.jpg"}));
  EXPECT_EQ(outside.Files(), (Files{"o.jpg"}));
  // The three links themselves remain, including tofile.jpg, whose extension alone would have
  // qualified it.
  EXPECT_EQ(h.results, std::vector<std::int32_t>{3});
}

TEST(FolderWalk, StopFinishesTheEntryInProgress) {
  WalkHarness h;
  for (const char* f : {"src/a.jpg", "src/B/b1.jpg", "src/B/b2.jpg", "src/C/c.jpg", "src/d.jpg", "other/o.jpg"}) {
    h.tree.File(f);
  }
  h.settings.DelFolder = 1;
  h.view.onShow = [&](const std::string& text) {
    if (text == "B") h.runState = -1;
  };
  h.Run({"src", "other"});
  EXPECT_EQ(h.tree.Files("dest"), (Files{"IMG000000.jpg", "IMG000001.jpg"}));
  EXPECT_EQ(h.tree.Files("src"), (Files{"B/b2.jpg", "C/c.jpg", "d.jpg"}));
  EXPECT_EQ(h.tree.Files("other"), (Files{"o.jpg"}));
  EXPECT_EQ(h.params.SerialNo, 2);
  // Only fetched entries count: B's walk fetched b1 alone, so B and a.jpg count as gone
  // (B's removal fails, b2 is still in it). "other" was not entered.
  EXPECT_EQ(h.results, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(h.outcome.foldersRemoved, 0u);
  EXPECT_EQ(h.view.shown, (Files{h.tree.Path("src"), "B"}));
  // Nothing after the stop is judged: no entry counts as left; the files the walk did
  // not come to (b2, C/c, d, other/o) are counted as not reached.
  EXPECT_EQ(h.outcome.left, LeftCounts{});
  EXPECT_EQ(h.outcome.notReached, 4u);
}

// Counts the folders open and tells which threads read folders.
class ReadersFileSystem : public test::ForwardingFileSystem {
 public:
  int OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) override {
    const int err = real.OpenFolder(base, path, followLink, out);
    // A failed open yields no folder to close, so counting it would leave the balance above zero.
    if (err == 0) ++open;
    return err;
  }
  void CloseFolder(fs::Dir dir) override {
    --open;
    real.CloseFolder(dir);
  }
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override {
    {
      // The lock covers the set alone, not the listing below, so the two threads can still read
      // folders at the same time.
      std::lock_guard lock(mutex);
      readers.insert(std::this_thread::get_id());
    }
    return real.ListFolder(dir, entries);
  }
  // Each move takes a while, as on a slow disk: the folder read ahead is begun on the
  // other thread before the walk comes to it, however busy the machine.
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return real.Move(from, name, toBase, toPath);
  }
  // Atomic because folders may be opened on the reading thread while the walk closes others.
  std::atomic<int> open{0};
  std::mutex mutex;
  std::set<std::thread::id> readers;
};

// The next folder is read on another thread while the walk moves the files before it,
// wherever it lies (a sub-folder, a sibling, a parent's sibling); the walk's order is the
// same, and a stop at any folder leaves no folder open.
TEST(FolderWalk, TheNextFolderIsReadAheadAndEveryFolderOpenedIsClosed) {
  for (const std::string stopAt : {"", "src", "A", "B", "C", "D", "E"}) {
    SCOPED_TRACE("stopped at " + stopAt);
    WalkHarness h;
    for (const char* f : {"src/x.jpg", "src/A/a.jpg", "src/A/B/b.jpg", "src/A/B/C/c.jpg", "src/A/z.jpg",
                          "src/D/d.jpg", "src/E/e.jpg"}) {
      h.tree.File(f);
    }
    h.view.onShow = [&](const std::string& text) {
      if (text == stopAt || (stopAt == "src" && text == h.tree.Path("src"))) h.runState = -1;
    };
    ReadersFileSystem fs;
    h.Run(fs);
    EXPECT_EQ(fs.open, 0);
    // Each file was moved, or is counted as one the stop kept the walk from.
    EXPECT_EQ(h.outcome.moved + h.outcome.notReached, 7u);
    EXPECT_EQ(h.outcome.notReached, h.tree.Files("src").size());
    if (!stopAt.empty()) {
      EXPECT_EQ(h.view.shown.back(), stopAt == "src" ? h.tree.Path("src") : stopAt);
      continue;
    }
    const std::map<std::string, std::string> expected = {
        {"IMG000000.jpg", "src/A/a.jpg"}, {"IMG000001.jpg", "src/A/B/b.jpg"}, {"IMG000002.jpg", "src/A/B/C/c.jpg"},
        {"IMG000003.jpg", "src/A/z.jpg"}, {"IMG000004.jpg", "src/D/d.jpg"},   {"IMG000005.jpg", "src/E/e.jpg"},
        {"IMG000006.jpg", "src/x.jpg"}};
    EXPECT_EQ(h.tree.Snapshot("dest"), expected);
    EXPECT_EQ(h.view.shown, (Files{h.tree.Path("src"), "A", "B", "C", "D", "E"}));
    if (std::thread::hardware_concurrency() > 1) {
      EXPECT_EQ(fs.readers.size(), 2u);
    }
  }
}

// Records the copies made ready ahead; the copy named last in a folder is held until the
// next folder's first copy is being made, or a few seconds have passed.
class CopiesAcrossFoldersFileSystem : public test::ForwardingFileSystem {
 public:
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    {
      std::lock_guard lock(mutex);
      prepared.insert(name);
    }
    preparedOne.notify_all();
    real.PrepareCopy(from, name, toFolder, out);
  }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override {
    if (const auto next = nextFolderFirst.find(copy.name); next != nextFolderFirst.end()) {
      std::unique_lock lock(mutex);
      if (preparedOne.wait_for(lock, std::chrono::seconds(5), [&] { return prepared.count(next->second) > 0; })) {
        queuedAhead.insert(copy.name);
      }
    }
    return real.PublishCopy(copy, toBase, toPath);
  }
  void DiscardCopy(fs::PreparedCopy& copy) override {
    if (copy.file >= 0 || !copy.tempName.empty()) ++discarded;
    real.DiscardCopy(copy);
  }
  std::map<std::string, std::string> nextFolderFirst;  // a folder's last file -> the next folder's first
  std::mutex mutex;
  std::condition_variable preparedOne;
  std::set<std::string> prepared;
  std::set<std::string> queuedAhead;
  std::atomic<int> discarded{0};
};

// Copies of the next folder are made while the walk names the last ones of the folder
// before it (a sub-folder, or a sibling with only files of other kinds between), so that
// one flush covers both; never past a file the walk takes on the way, and in the walk's
// order whatever folder they came from.
TEST(FolderWalk, TheNextFoldersCopiesAreMadeBeforeTheWalkEntersIt) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "folders are read ahead on a second core only";
  for (const int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WalkHarness h;
    for (const char* f : {"src/A/a1.jpg", "src/A/a2.jpg", "src/A/n/n1.jpg", "src/A/n/n2.jpg", "src/B/b1.jpg",
                          "src/B/b2.jpg", "src/Bz.txt", "src/C/c1.jpg", "src/C/c2.jpg", "src/Cz.jpg",
                          "src/D/d1.jpg", "src/E/e1.txt", "src/E/e2.jpg"}) {
      h.tree.File(f);
    }
    h.settings.ExtMode = mode;
    CopiesAcrossFoldersFileSystem fs;
    fs.nextFolderFirst = {{"a2.jpg", "n1.jpg"}, {"b2.jpg", "c1.jpg"}, {"d1.jpg", "e2.jpg"}};
    h.Run(fs);
    const std::map<std::string, std::string> expected = {
        {"IMG000000.jpg", "src/A/a1.jpg"}, {"IMG000001.jpg", "src/A/a2.jpg"}, {"IMG000002.jpg", "src/A/n/n1.jpg"},
        {"IMG000003.jpg", "src/A/n/n2.jpg"}, {"IMG000004.jpg", "src/B/b1.jpg"}, {"IMG000005.jpg", "src/B/b2.jpg"},
        {"IMG000006.jpg", "src/C/c1.jpg"}, {"IMG000007.jpg", "src/C/c2.jpg"}, {"IMG000008.jpg", "src/Cz.jpg"},
        {"IMG000009.jpg", "src/D/d1.jpg"}, {"IMG000010.jpg", "src/E/e2.jpg"}};
    EXPECT_EQ(h.tree.Snapshot("dest"), expected);
    EXPECT_TRUE(h.outcome.failures.empty());
    EXPECT_EQ(h.tree.Files("src").size(), mode == 1 ? 13u : 2u);
    // A sub-folder, a sibling past a file of another kind, a sibling whose first file is
    // of another kind. D's copies wait for Cz's, which the walk takes between C and D: a
    // copy queued out of the walk's order would have been discarded when its turn came.
    EXPECT_EQ(fs.queuedAhead, (std::set<std::string>{"a2.jpg", "b2.jpg", "d1.jpg"}));
    EXPECT_EQ(fs.discarded, 0);
  }
}

TEST(FolderWalk, MissingListedFolderAndMissingDestination) {
  WalkHarness h;
  h.tree.File("src/a.jpg");
  h.Run({"nothere", "src"});
  // A missing folder reports 0 and one failure, and the walk carries on with the next listed
  // folder.
  EXPECT_EQ(h.results[0], 0);
  ASSERT_EQ(h.outcome.failures.size(), 1u);
  EXPECT_EQ(h.outcome.failures[0].error, ENOENT);
  EXPECT_EQ(h.tree.Files("dest"), (Files{"IMG000000.jpg"}));
}

TEST(FolderWalk, MoveAcrossFileSystems) {
  test::TempTree other("/dev/shm");
  WalkHarness h;
  struct stat a {}, b {};
  ASSERT_EQ(::stat(other.root().c_str(), &a), 0);
  ASSERT_EQ(::stat(h.tree.root().c_str(), &b), 0);
  // A plain rename works within one device only, so with equal device numbers the path under test
  // would never be entered.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and " << h.tree.root() << " are one device";
  // 3 << 20 is 3145728 bytes, enough for lost or repeated blocks to show when the content is
  // compared.
  other.File("src/a.jpg", std::string(3 << 20, 'x'));
  other.File("src/b.jpg");
  other.SetModified("src/b.jpg", 1000000000);
  h.tree.File("dest/IMG000001.jpg", "taken");
  h.settings.DelFolder = 1;
  h.texts.destination = h.tree.Path("dest");
  // The source lies outside h.tree, so the preparation and the walk are done by hand here.
  // PrepareRun comes first because it fills the params that the walk uses.
  ASSERT_EQ(PrepareRun(h.settings, h.texts, h.params), PrepareResult::Ready);
  h.runState = 1;
  FolderWalk walk(h.posix, h.settings, h.params, h.runState, h.view, h.outcome);
  walk.WalkFolder(other.Path("src"));
  EXPECT_TRUE(other.Files("src").empty());
  EXPECT_EQ(h.tree.Read("dest/IMG000000.jpg"), std::string(3 << 20, 'x'));
  // A name taken on the other device gets its suffix just as in a move within one device.
  EXPECT_EQ(h.tree.Read("dest/IMG000001[0].jpg"), "src/b.jpg");
  EXPECT_EQ(h.tree.Read("dest/IMG000001.jpg"), "taken");
  struct stat moved {};
  ASSERT_EQ(::stat(h.tree.Path("dest/IMG000001[0].jpg").c_str(), &moved), 0);
  // A file copied afresh would carry the current time, so the source's modification time has to be
  // set on the copy.
  EXPECT_EQ(moved.st_mtime, 1000000000);
  EXPECT_TRUE(h.outcome.failures.empty());
}

}  // namespace
}  // namespace zelmor
