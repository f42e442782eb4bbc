#include "engine/Dater.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "support/ForwardingFileSystem.h"

namespace zelmor {
namespace {

// Answers each file's times from a table; a name not in it went since the listing.
class TimedFileSystem : public test::ForwardingFileSystem {
 public:
  int Times(fs::Dir, const std::string& name, fs::FileTimes& times) override {
    ++looks;
    const auto it = table.find(name);
    if (it == table.end()) return ENOENT;
    times = it->second;
    return 0;
  }
  std::map<std::string, fs::FileTimes> table;
  int looks = 0;
};

fs::FileTimes Created(std::int64_t sec) { return fs::FileTimes{FileTime{sec, 0}, FileTime{sec, 0}}; }

TEST(Dater, FilesAreJudgedByKindFirstThenByTheirDateWithinInclusiveBounds) {
  // A folder: its files, created at these seconds, a sub-folder, and a file gone since
  // it was listed. The bounds are 100 and 200.
  const std::vector<fs::Entry> entries = {
      {"a.jpg", fs::EntryKind::File}, {"b.jpg", fs::EntryKind::File}, {"c.jpg", fs::EntryKind::File},
      {"d.jpg", fs::EntryKind::File}, {"e.txt", fs::EntryKind::File}, {"f.jpg", fs::EntryKind::File},
      {"sub", fs::EntryKind::Folder},
  };
  const std::map<std::string, fs::FileTimes> times = {
      {"a.jpg", Created(99)}, {"b.jpg", Created(100)}, {"c.jpg", Created(200)},
      {"d.jpg", Created(201)}, {"e.txt", Created(50)},
  };
  using V = Verdict;
  struct Case {
    const char* what;
    bool dated, lower, upper;
    std::vector<Verdict> verdicts;
  };
  const std::vector<Case> cases = {
      {"both bounds", true, true, true, {V::BeforeRange, V::Take, V::Take, V::AfterRange, V::Extension, V::Gone, V::Take}},
      {"lower bound", true, true, false, {V::BeforeRange, V::Take, V::Take, V::Take, V::Extension, V::Gone, V::Take}},
      {"upper bound", true, false, true, {V::Take, V::Take, V::Take, V::AfterRange, V::Extension, V::Gone, V::Take}},
      // Dated for their places alone: nothing is left by its date, and a file gone is told.
      {"placed by date", true, false, false, {V::Take, V::Take, V::Take, V::Take, V::Extension, V::Gone, V::Take}},
      // Nothing looks at a date: the kind alone decides.
      {"undated", false, false, false, {V::Take, V::Take, V::Take, V::Take, V::Extension, V::Take, V::Take}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimedFileSystem fs;
    fs.table = times;
    Dater::Rule rule;
    rule.dated = c.dated;
    rule.lowerBound = c.lower;
    rule.upperBound = c.upper;
    rule.from = FileTime{100, 0};
    rule.to = FileTime{200, 0};
    Dater dater(fs, rule, "jpg;png");
    EXPECT_EQ(dater.ahead(), nullptr);  // creation times are read on the walk's thread
    EntryDates out;
    dater.SortOut(fs::kCurrentDir, entries, out, false);

    EXPECT_EQ(out.verdicts, c.verdicts);
    EXPECT_EQ(out.batch, nullptr);
    if (!c.dated) {
      EXPECT_TRUE(out.toDate.empty());
      EXPECT_EQ(fs.looks, 0);
      continue;
    }
    // Only the files of a taken kind are dated, in walk order, and each date says where it
    // came from.
    EXPECT_EQ(out.toDate, (std::vector<std::size_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(fs.looks, 5);
    ASSERT_EQ(out.dates.size(), entries.size());
    for (const std::size_t i : out.toDate) {
      EXPECT_EQ(out.dates[i].origin, DateOrigin::Created) << i;
      EXPECT_FALSE(out.dates[i].fellBack) << i;  // no capture date was asked for
    }
    EXPECT_EQ(out.dates[0].created, (FileTime{99, 0}));
    EXPECT_EQ(out.dates[3].created, (FileTime{201, 0}));
  }
}

TEST(Dater, TheKindIsTheListsExtensionWithoutRegardToCase) {
  TimedFileSystem fs;
  Dater dater(fs, Dater::Rule{}, "jpg;png");
  for (const auto& [name, taken] : std::vector<std::pair<std::string, bool>>{
           {"a.jpg", true}, {"A.JPG", true}, {"b.Png", true}, {"c.jpeg", false}, {"jpg", false}, {"d.jpg.txt", false}}) {
    EXPECT_EQ(dater.OfTakenKind(name), taken) << name;
  }
}

}  // namespace
}  // namespace zelmor
