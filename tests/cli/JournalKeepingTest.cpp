#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// zelmor-run with a home folder and base-directory variables of the test's own.
struct UserHome {
  UserHome() {
    tree.File("photos/a.jpg");
    tree.File("photos/b/c.png");
    tree.Folder("dest");
  }
  // Writes a settings file gathering the tree's photos into its destination.
  void Settings(const std::string& rel) {
    home.File(rel, "[Parameter]\r\nswDate1=0\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg;png\r\n" + tree.Path("dest") +
                       "\r\n[Folders]\r\n1" + tree.Path("photos") + "\r\n");
  }
  test::ProcessResult Run(const std::vector<std::string>& environment, std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME",
                                     "HOME=" + home.root()};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(ZELMOR_RUN_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, home.root());
  }
  test::TempTree tree;
  test::TempTree home;
};

TEST(JournalFolders, TheSettingsFileOfTheConfigurationFolderKeepsItsJournalsInTheStateFolder) {
  const struct {
    std::vector<std::string> environment;  // relative to the home folder
    std::string settings;
    std::string journals;
  } cases[] = {
      {{}, ".config/zelmor/Zelmor.ini", ".local/state/zelmor/journal"},
      {{"XDG_CONFIG_HOME=@/conf", "XDG_STATE_HOME=@/st"}, "conf/zelmor/Zelmor.ini", "st/zelmor/journal"},
      {{"XDG_CONFIG_HOME=@/conf"}, "conf/zelmor/Zelmor.ini", ".local/state/zelmor/journal"},
      // Any other settings file keeps them beside itself.
      {{"XDG_CONFIG_HOME=@/conf"}, ".config/zelmor/Zelmor.ini", ".config/zelmor/Zelmor.journal"},
      {{}, "Zelmor.ini", "Zelmor.journal"},
      {{}, "photos-settings/mine.ini", "photos-settings/Zelmor.journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    UserHome h;
    std::vector<std::string> environment;
    for (std::string e : c.environment) environment.push_back(e.replace(e.find('@'), 1, h.home.root()));
    h.Settings(c.settings);
    const auto run = h.Run(environment, {"--settings", h.home.Path(c.settings)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(h.tree.Files("dest").size(), 2u);
    const auto journals = h.home.Files(c.journals);
    ASSERT_EQ(journals.size(), 1u) << c.journals;
    // Nowhere else.
    EXPECT_EQ(h.home.Files().size(), 2u);

    const auto list = h.Run(environment, {"--settings", h.home.Path(c.settings), "--journal-list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(journals[0]), std::string::npos) << list.out;
    const auto undo = h.Run(environment, {"--settings", h.home.Path(c.settings), "--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(h.tree.Files("photos"), (std::vector<std::string>{"a.jpg", "b/c.png"}));
  }
}

}  // namespace
}  // namespace zelmor
