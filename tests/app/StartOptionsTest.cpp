#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "app/StartOptions.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

StartOptions Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "/usr/bin/zelmor");
  return ParseStartOptions(static_cast<int>(args.size()), args.data());
}

TEST(StartOptions, WhatTheCommandLineAsks) {
  const struct {
    std::vector<const char*> args;
    bool version, help;
    const char* settingsFolder;  // null: not given
    bool error;
  } cases[] = {
      {{}, false, false, nullptr, false},
      {{"-h"}, false, false, nullptr, false},
      {{"--settings-folder"}, false, false, "", false},
      {{"--settings-folder=/x/y"}, false, false, "/x/y", false},
      {{"--settings-folder=rel"}, false, false, "rel", false},
      {{"--settings-folder=/a", "--settings-folder=/b"}, false, false, "/b", false},
      {{"--settings-folder=/a", "--settings-folder"}, false, false, "", false},
      {{"--settings-folder="}, false, false, "", true},
      {{"--version"}, true, false, nullptr, false},
      {{"--help"}, false, true, nullptr, false},
      {{"-h", "--version", "x"}, true, false, nullptr, false},
      // Near misses of the long options are unknown options; other text means nothing.
      {{"--settings-folderx"}, false, false, nullptr, true},
      {{"--settings-folders=/a"}, false, false, nullptr, true},
      {{"--settings"}, false, false, nullptr, true},
      {{"--bogus"}, false, false, nullptr, true},
      {{"--Version"}, false, false, nullptr, true},
      {{"--help=x"}, false, false, nullptr, true},
      {{"-v", "help", "/h", "-style", "x"}, false, false, nullptr, false},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const StartOptions o = Parse(c.args);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.settingsFolder.has_value(), c.settingsFolder != nullptr);
    if (o.settingsFolder && c.settingsFolder != nullptr) {
      EXPECT_EQ(*o.settingsFolder, c.settingsFolder);
    }
    EXPECT_EQ(!o.error.empty(), c.error) << o.error;
  }
}

TEST(StartOptions, TheSettingsFolderIsMadeWhereTheOptionSays) {
  test::TempTree t;
  t.File("taken");
  const UserFolders user{t.Path("home/.config/zelmor"), t.Path("home/.local/state/zelmor")};

  // The bare option: the user's configuration folder, made private.
  EXPECT_EQ(PrepareSettingsFolder("", user), t.Path("home/.config/zelmor"));
  struct stat st {};
  ASSERT_EQ(::stat(t.Path("home/.config/zelmor").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_FALSE(t.Exists("home/.local"));  // the journals' folder waits for a run
  // Present already: taken as it is.
  EXPECT_EQ(PrepareSettingsFolder("", user), t.Path("home/.config/zelmor"));

  // A folder named: absolute, or taken from the current folder.
  EXPECT_EQ(PrepareSettingsFolder(t.Path("named/deep"), user), t.Path("named/deep"));
  EXPECT_TRUE(t.Exists("named/deep"));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(t.root().c_str()), 0);
  std::string relative;
  EXPECT_NO_THROW(relative = PrepareSettingsFolder("rel/./x", user));
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(relative, t.Path("rel/x"));
  EXPECT_TRUE(t.Exists("rel/x"));

  // A file in the way, or no known configuration folder: a clear error, the file kept.
  EXPECT_THROW(PrepareSettingsFolder(t.Path("taken"), user), std::runtime_error);
  EXPECT_THROW(PrepareSettingsFolder(t.Path("taken/sub"), user), std::runtime_error);
  EXPECT_EQ(t.Read("taken"), "taken");
  try {
    PrepareSettingsFolder("", UserFolders{});
    ADD_FAILURE() << "no error without a configuration folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HOME"), std::string::npos) << e.what();
  }
}

TEST(StartOptions, HelpNamesEveryOption) {
  const std::string help = StartHelpText();
  for (const char* option : {"--settings-folder", "--settings-folder=DIR", "-h", "--version", "--help",
                             "~/.config/zelmor", "~/.local/state/zelmor/journal"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace zelmor
