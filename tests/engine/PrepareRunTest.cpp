/*
 * Tests the step that turns settings and typed texts into the parameters of a run, or refuses with
 * a reason. Texts supplies inputs that pass, and the tests then change single parts of them before
 * calling PrepareRun. Where CheckRun is called beside it on the same inputs, both must give the
 * same verdict. The destinations are real temporary folders, looked at afterwards to show that
 * preparing creates nothing in them. The test of the date bounds needs the process to run in the
 * Europe/Berlin time zone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "engine/DestinationNames.h"
#include "engine/PrepareRun.h"
#include "engine/platform/Platform.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// Texts that pass every check when dest is an existing folder, so a refusal in a test comes from
// the one thing that test changed.
RunTexts Texts(const std::string& dest) {
  RunTexts t;
  t.prefix = "IMG";
  t.destination = dest;
  t.extList = "jpg";
  t.from = {"2000", "1", "1"};
  t.to = {"2004", "12", "31"};
  return t;
}

// The digit count is written between "%s%0" and "d.%s" just as it is, with no range check: 6 gives
// "%06d", and -5 gives "%0-5d".
TEST(PrepareRun, NameFormatFromTheDigitCount) {
  EXPECT_EQ(BuildNameFormat(6), "%s%06d.%s");
  EXPECT_EQ(BuildNameFormat(3), "%s%03d.%s");
  EXPECT_EQ(BuildNameFormat(0), "%s%00d.%s");
  EXPECT_EQ(BuildNameFormat(-5), "%s%0-5d.%s");
}

TEST(PrepareRun, DestinationHeadAndNothingMade) {
  test::TempTree tree;
  Settings s;
  s.nInit = 250;
  RunParameters p;
  ASSERT_EQ(PrepareRun(s, Texts(tree.root()), p), PrepareResult::Ready);
  EXPECT_EQ(p.DestPath, tree.root() + platform::kSeparator);
  // DestTail is the length of the destination with its closing separator.
  EXPECT_EQ(p.DestTail, p.DestPath.size());
  EXPECT_EQ(p.SerialNo, 250);
  EXPECT_EQ(p.PartSize, 100);
  EXPECT_EQ(p.Prefix, "IMG");
  EXPECT_EQ(p.ExtList, "jpg");
  // The numbered folder waits for its first file.
  EXPECT_TRUE(tree.Snapshot().empty());

  // A trailing separator is not doubled.
  test::TempTree other;
  // Partition 0 must arrive as PartSize 0, where the untouched default above arrived as 100.
  s.Partition = 0;
  ASSERT_EQ(PrepareRun(s, Texts(other.root() + platform::kSeparator), p), PrepareResult::Ready);
  EXPECT_EQ(p.DestPath, other.root() + platform::kSeparator);
  EXPECT_EQ(p.PartSize, 0);
  EXPECT_TRUE(other.Snapshot().empty());
}

TEST(PrepareRun, RelativeDestinationIsMadeAbsolute) {
  test::TempTree tree;
  tree.Folder("out");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(tree.root().c_str()), 0);
  RunParameters p;
  const PrepareResult r = PrepareRun(Settings{}, Texts("out"), p);
  // The old working folder is restored before the result is judged: a failing ASSERT returns at
  // once and would leave the later tests inside a folder that belongs to this one.
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_EQ(r, PrepareResult::Ready);
  EXPECT_EQ(p.DestPath, tree.Path("out") + platform::kSeparator);
}

TEST(PrepareRun, RefusalsTouchNothing) {
  test::TempTree tree;
  tree.File("plain");
  // Recognisable values, so that a refused call that still wrote the destination into the caller's
  // parameters would show.
  const RunParameters before{7, 8, "keep", "fmt", "/keep/", 6, "ext", {}, {}, {}, {}};
  const struct {
    std::string dest;
    PrepareResult result;
  } cases[] = {{"", PrepareResult::DestinationMissing},
               {tree.Path("missing"), PrepareResult::DestinationNotFolder},
               {tree.Path("plain"), PrepareResult::DestinationNotFolder}};
  for (const auto& c : cases) {
    RunParameters p = before;
    EXPECT_EQ(CheckRun(Settings{}, Texts(c.dest)), c.result);
    EXPECT_EQ(PrepareRun(Settings{}, Texts(c.dest), p), c.result);
    EXPECT_EQ(p.DestPath, "/keep/");
  }
  // A bad date is refused before the first numbered folder is made.
  Settings dated;
  dated.swDate1 = 1;
  RunTexts t = Texts(tree.root());
  // February 2004 has 29 days, so the 30th does not exist, although each number is in range by
  // itself.
  t.to = {"2004", "2", "30"};
  RunParameters dp;
  EXPECT_EQ(CheckRun(dated, t), PrepareResult::UpperDateInvalid);
  EXPECT_EQ(PrepareRun(dated, t, dp), PrepareResult::UpperDateInvalid);
  EXPECT_FALSE(tree.Exists("000000"));
  Settings s;
  s.ExtMode = 3;
  RunParameters p;
  EXPECT_EQ(PrepareRun(s, Texts(tree.root()), p), PrepareResult::ModeInvalid);
  Settings source = dated;
  // The switch for the upper date is still on in this copy, but Texts gives the valid 2004-12-31,
  // so only the date source can cause the refusal.
  source.DateSource = 2;
  EXPECT_EQ(PrepareRun(source, Texts(tree.root()), p), PrepareResult::DateSourceInvalid);
  // Files lists files and no folders, which is why the numbered folder is looked for by name
  // above.
  EXPECT_EQ(tree.Files(), std::vector<std::string>{"plain"});
}

// A prefix may contain dots, as in "trip..2020", but may not be "." or ".." as a whole nor hold a
// separator, since the file would then land outside its folder.
TEST(PrepareRun, APrefixThatLeavesItsNameIsRefusedBeforeAnythingIsMade) {
  const struct {
    std::string prefix;
    bool usable;
  } cases[] = {
      {"IMG", true},       {"", true},          {"..IMG", true},    {"trip..2020", true},  {"写真 ", true},
      {"../esc", false},   {"a/b", false},      {"..", false},      {".", false},          {"esc/", false},
#ifdef _WIN32
      {"..\\esc", false}, {"a\\b", false},    {"a:b", false},     {"a*b", false},        {"a?", false},
      {"a<b>", false},     {"a\"b", false},     {"a|b", false},     {"tab\t", false},
#else
      // Names on Linux may hold these.
      {"..\\esc", true},  {"a:b", true},       {"a*b?", true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(IsUsablePrefix(c.prefix), c.usable);
    test::TempTree tree;
    tree.Folder("dest");
    // The prefix is judged in both modes, because files that stay where they are can get serial
    // names too.
    for (const bool extracting : {true, false}) {
      Settings s;
      s.MoveFile = extracting ? 1 : 0;
      RunTexts t = Texts(tree.Path("dest"));
      t.prefix = c.prefix;
      RunParameters p;
      const PrepareResult expected = c.usable ? PrepareResult::Ready : PrepareResult::PrefixInvalid;
      EXPECT_EQ(CheckRun(s, t), expected);
      EXPECT_EQ(PrepareRun(s, t, p), expected);
      // Without serial names the prefix is not used, and not judged.
      s.Numbering = 0;
      EXPECT_EQ(CheckRun(s, t), PrepareResult::Ready);
    }
    // A refused start makes nothing, not even the first numbered folder.
    if (!c.usable) {
      // Snapshot maps each path to its content; a folder has a trailing slash and empty content.
      EXPECT_EQ(tree.Snapshot(), (std::map<std::string, std::string>{{"dest/", ""}}));
    }
  }
}

// The folder does not exist, yet the run is ready: with MoveFile 0 the destination is neither
// checked nor passed on, and PartSize becomes 0 in spite of the default of 100.
TEST(PrepareRun, NotExtractingIgnoresTheDestination) {
  Settings s;
  s.MoveFile = 0;
  RunParameters p;
  ASSERT_EQ(PrepareRun(s, Texts("/no/such/folder"), p), PrepareResult::Ready);
  EXPECT_EQ(p.DestPath, "");
  EXPECT_EQ(p.DestTail, 0u);
  EXPECT_EQ(p.PartSize, 0);
}

TEST(PrepareRun, DateBoundsAreLocalDaysWithTheirOwnOffset) {
  // The tests run with TZ=Europe/Berlin: UTC+1 in winter, UTC+2 in summer.
  ASSERT_STREQ(std::getenv("TZ"), "Europe/Berlin");
  test::TempTree tree;
  Settings s;
  s.swDate0 = 1;
  RunTexts t = Texts(tree.root());
  t.from = {"2004", "5", "1"};  // summer time
  // The fields are read leniently: "2004abc" counts as 2004 and " 1" as 1.
  t.to = {"2004abc", " 1", "15"};  // winter time
  RunParameters p;
  ASSERT_EQ(PrepareRun(s, t, p), PrepareResult::Ready);
  // 2004-05-01 00:00 local is 2004-04-30 22:00 UTC.
  EXPECT_EQ(p.DateFrom, (FileTime{1083362400, 0}));
  // 2004-01-15 23:59:59.999 local is 22:59:59.999 UTC.
  EXPECT_EQ(p.DateTo, (FileTime{1074207599, 999000000}));
}

TEST(PrepareRun, InvalidDatesRefuseOnlyWhenTheirBoundIsOn) {
  test::TempTree tree;
  // No date at all, month 13, 29 February in a common year, 31 April, and the day before
  // 1601-01-01, where Windows file times begin.
  const std::array<std::string, 3> bad[] = {
      {"", "", ""}, {"2004", "13", "1"}, {"2003", "2", "29"}, {"2004", "4", "31"}, {"1600", "12", "31"}};
  for (const auto& fields : bad) {
    RunTexts t = Texts(tree.root());
    t.from = fields;
    t.to = fields;
    Settings s;
    s.swDate0 = 0;
    s.swDate1 = 0;
    RunParameters p;
    EXPECT_EQ(PrepareRun(s, t, p), PrepareResult::Ready);
    s.swDate0 = 1;
    EXPECT_EQ(PrepareRun(s, t, p), PrepareResult::LowerDateInvalid);
    // The lower bound is switched off again, so that the next refusal can only come from the upper
    // one.
    s.swDate0 = 0;
    s.swDate1 = 1;
    EXPECT_EQ(PrepareRun(s, t, p), PrepareResult::UpperDateInvalid);
  }
  // The counterpart to the refused 2003-02-29: 2004 is a leap year.
  EXPECT_TRUE(LocalDayToUtc(2004, 2, 29, false).has_value());
}

}  // namespace
}  // namespace zelmor
