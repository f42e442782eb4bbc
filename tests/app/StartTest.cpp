#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// The programs as a user starts them from a terminal without any display.
test::ProcessResult WithoutDisplay(const std::string& program, const std::string& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                             "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME", "HOME=" + home, program});
  return test::RunProcess(args, home);
}

// What --version says after the version line.
const std::string kLicenseLines =
    "Copyright (C) 2026 the Zelmor developers\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

TEST(Start, VersionAndHelpNeedNoDisplayAndWriteNothing) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string out;  // the whole output, or its start when it ends in "..."
  } cases[] = {
      {ZELMOR_PATH, {"--version"}, "zelmor " ZELMOR_PROJECT_VERSION "\n" + kLicenseLines},
      {ZELMOR_PATH, {"--settings-folder", "--version"}, "zelmor " ZELMOR_PROJECT_VERSION "\n" + kLicenseLines},
      {ZELMOR_RUN_PATH, {"--version"}, "zelmor-run " ZELMOR_PROJECT_VERSION "\n" + kLicenseLines},
      {ZELMOR_PATH, {"--help"}, "Usage: zelmor [--settings-folder[=DIR]] [-h]\n..."},
      {ZELMOR_PATH, {"-h", "--help"}, "Usage: zelmor [--settings-folder[=DIR]] [-h]\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    test::TempTree home;
    const auto r = WithoutDisplay(c.program, home.root(), c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.out.size() > 3 && c.out.substr(c.out.size() - 3) == "...") {
      EXPECT_EQ(r.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3));
      EXPECT_GT(r.out.size(), c.out.size());
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(home.Files().empty());
    EXPECT_FALSE(home.Exists(".config"));
  }
}

TEST(Start, AnEmptySettingsFolderIsRefusedBeforeAnyWindow) {
  test::TempTree home;
  const auto r = WithoutDisplay(ZELMOR_PATH, home.root(), {"--settings-folder="});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--settings-folder=: no folder named"), std::string::npos) << r.err;
  EXPECT_TRUE(home.Snapshot().empty());
}

TEST(Start, AnUnknownOptionIsToldBeforeAnyWindow) {
  test::TempTree home;
  const auto r = WithoutDisplay(ZELMOR_PATH, home.root(), {"--bogus"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "zelmor: unknown option --bogus (zelmor --help lists the options)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(home.Snapshot().empty());
}

TEST(Start, ATermSignalClosesTheWindowAsItsQuitButtonDoes) {
  test::TempTree home;
  test::Process zelmor({"/usr/bin/env", "-u", "DISPLAY", "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME",
                        "QT_QPA_PLATFORM=offscreen", "HOME=" + home.root(),
                        "LSAN_OPTIONS=suppressions=" ZELMOR_LSAN_SUPPRESSIONS, ZELMOR_PATH, "--settings-folder"},
                       home.root());
  // The settings folder is made once the program listens for the signal; the window may
  // not exist yet, and the signal then waits for it.
  for (int waited = 0; !home.Exists(".config/zelmor") && waited < 120000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(home.Exists(".config/zelmor"));
  zelmor.Signal(SIGTERM);
  const auto r = zelmor.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(home.Exists(".config/zelmor/Zelmor.ini")) << r.err;
  EXPECT_EQ(home.Read(".config/zelmor/Zelmor.ini").rfind("[Parameter]\r\n", 0), 0u);
  EXPECT_FALSE(home.Exists("Zelmor.ini"));
  EXPECT_FALSE(home.Exists("Zelmor.journal"));
}

}  // namespace
}  // namespace zelmor
