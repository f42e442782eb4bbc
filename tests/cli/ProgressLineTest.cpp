#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "cli/ProgressLine.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

TEST(ProgressLine, TheLineSaysWhatIsKnown) {
  const struct {
    ProgressCounts counts;
    bool copying;
    double rate;
    std::optional<double> left;
    const char* line;
  } cases[] = {
      {{0, 0, 0, 0, 0, TotalKind::Unknown, 0}, false, 0, {}, "0 files (counting)"},
      {{1234, 0, 7, 0, 5678, TotalKind::Exact, 0}, false, 350.4, 42, "1,234 / 5,678 files  350 files/s  0:42 left"},
      {{12, 2, 0, 0, 40, TotalKind::About, 0}, false, 2.25, 3725, "12 / ~40 files, 2 failed  2.2 files/s  1:02:05 left"},
      {{3, 0, 0, 1288490189, 0, TotalKind::Unknown, 0}, true, 0.5, {}, "3 files (counting)  1.2 GiB  0.5 files/s"},
      {{9, 0, 0, 512, 4, TotalKind::Exact, 0}, true, 0, {}, "9 / 9 files  512 B"},
      // A copy whose data was counted: its pace in bytes.
      {{12, 0, 0, 1288490189, 80, TotalKind::Exact, 3328599654}, true, 89128960, 23,
       "12 / 80 files  1.2 GiB / 3.1 GiB  85.0 MiB/s  0:23 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLineText(c.counts, c.copying, c.rate, c.left), c.line);
}

TEST(ProgressLine, RedrawnAtMostTenTimesASecond) {
  RedrawThrottle throttle(ProgressLine::kInterval);
  const std::pair<double, bool> asks[] = {{5.0, true},   {5.01, false}, {5.099, false}, {5.1, true},
                                          {5.15, false}, {5.35, true},  {5.4, false},   {9.0, true}};
  for (const auto& [now, due] : asks) EXPECT_EQ(throttle.Due(now), due) << now;
}

// With escapes the line is erased by them; without (a console that shows them as text,
// "←[K") it is drawn over with blanks.
TEST(ProgressLine, DrawnAtOnceAndClearedWhenItGoes) {
  for (const bool escapes : {true, false}) {
    RunProgress progress;
    progress.taken = 5;
    progress.total = 10;
    progress.totalKind = TotalKind::Exact;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      // A clock that stands still: after the first, every redraw waits for it.
      ProgressLine line(progress, false, out, [] { return 100.0; }, escapes);
      progress.taken = 6;
    }
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;) written += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(written, escapes ? std::string("\r\033[K5 / 10 files\r\033[K")
                               : "\r5 / 10 files\r" + std::string(12, ' ') + "\r")
        << escapes;
  }
}

#ifndef _WIN32
// zelmor-run on a terminal (a pseudo-terminal made by script) and with its error stream
// in a file: the line is there and cleared before the summary, or not there at all.
TEST(ProgressLine, ShownOnATerminalOnly) {
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) here";
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  const auto settings = [&] {
    tree.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nExtMode=1\r\n[Strings]\r\nIMG\r\njpg\r\n" + tree.Path("dest") +
                                "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
  };
  settings();
  const std::string run = std::string(ZELMOR_RUN_PATH) + " --settings '" + tree.Path("Zelmor.ini") + "'";
  test::ProcessResult onTerminal = test::RunProcess({"/usr/bin/script", "-q", "-e", "-c", run, "/dev/null"});
  EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
  const std::string& seen = onTerminal.out;
  // The first line drawn, then the last clear, right before the summary.
  const std::size_t line = seen.find("\r\033[K");
  ASSERT_NE(line, std::string::npos) << seen;
  EXPECT_NE(seen.substr(line, seen.find('\r', line + 1) - line).find(" files"), std::string::npos) << seen;
  const std::size_t cleared = seen.rfind("\r\033[K");
  EXPECT_LT(line, cleared);
  EXPECT_EQ(seen.compare(cleared + 4, 27, "taken 2, moved 0, copied 2,"), 0) << seen;

  for (const char* quiet : {"", "--json", "--quiet"}) {
    settings();
    std::vector<std::string> argv{ZELMOR_RUN_PATH, "--settings", tree.Path("Zelmor.ini")};
    if (*quiet != 0) argv.push_back(quiet);
    const test::ProcessResult toFile = test::RunProcess(argv);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.err, "") << quiet;
    if (std::string(quiet) == "--quiet") {
      EXPECT_EQ(toFile.out, "");
    }
  }
  // On a terminal too, --json and --quiet show no line.
  for (const char* quiet : {" --json", " --quiet"}) {
    const test::ProcessResult shown = test::RunProcess({"/usr/bin/script", "-q", "-e", "-c", run + quiet, "/dev/null"});
    EXPECT_EQ(shown.out.find("\033[K"), std::string::npos) << quiet << shown.out;
  }
}
#endif

}  // namespace
}  // namespace zelmor
