#include <gtest/gtest.h>

#include <cstdio>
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

// A journal of an ended run, started on the day and second given, and one of a run that
// was killed.
std::string EndedJournal(int second) {
  char started[64];
  std::snprintf(started, sizeof started, "2001-02-03T04:05:%02d.000000Z", second);
  return std::string("zelmor-journal 1\nstarted\t") + started + "\nmove\t/a/x.jpg\t/b/y.jpg\t3\t0.000000000\nend\n";
}
std::string JournalName(int second) {
  char name[64];
  std::snprintf(name, sizeof name, "2001-02-03T0405%02d.000000Z.journal", second);
  return name;
}
const std::string kKilledJournal =
    std::string("zelmor-journal 1\nstarted\t2000-01-01T00:00:00.000000Z\nmove\t/a/x.jpg\t/b/y.jpg\t3\t0.000000000\nmove\t/a") +
    std::string(100, '\0');
const std::string kKilledSize = std::to_string(kKilledJournal.size()) + " B";

TEST(JournalFolders, EachRunKeepsTheNewestFiftyAndEveryRunCutShort) {
  UserHome h;
  const std::string folder = ".local/state/zelmor/journal/";
  for (int i = 0; i < 55; ++i) h.home.File(folder + JournalName(i), EndedJournal(i));
  h.home.File(folder + "2000-01-01T000000.000000Z.journal", kKilledJournal);
  h.home.File(folder + "README.journal", "not a journal\n");
  h.Settings(".config/zelmor/Zelmor.ini");
  const auto run = h.Run({}, {"--settings", h.home.Path(".config/zelmor/Zelmor.ini")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto left = h.home.Files(folder);
  // 49 of the old ended runs and the new one; the killed run and the other file stay.
  ASSERT_EQ(left.size(), 52u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(h.home.Exists(folder + JournalName(i))) << i;
  for (int i = 6; i < 55; ++i) EXPECT_TRUE(h.home.Exists(folder + JournalName(i))) << i;
  EXPECT_EQ(h.home.Read(folder + "2000-01-01T000000.000000Z.journal"), kKilledJournal);
  EXPECT_EQ(h.home.Read(folder + "README.journal"), "not a journal\n");
  const auto list = h.Run({}, {"--settings", h.home.Path(".config/zelmor/Zelmor.ini"), "--journal-list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("51 journals, "), std::string::npos) << list.out;
}

TEST(JournalFolders, ListShowsSizesAndPruneRemovesByTheSameRule) {
  UserHome h;
  const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + h.home.Path("c"), "XDG_STATE_HOME=" + h.home.Path("s")};
  const std::string settings = h.home.Path("c/zelmor/Zelmor.ini");
  const std::string folder = "s/zelmor/journal/";
  h.home.File(folder + JournalName(1), EndedJournal(1));
  h.home.File(folder + JournalName(2), EndedJournal(2));
  h.home.File(folder + "2000-01-01T000000.000000Z.journal", kKilledJournal);
  h.home.File(folder + JournalName(3), std::string(2000, 'x'));  // not a journal
  h.Settings("c/zelmor/Zelmor.ini");

  auto list = h.Run(environment, {"--settings", settings, "--journal-list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  const std::string size = std::to_string(EndedJournal(1).size()) + " B";
  EXPECT_NE(list.out.find(JournalName(1) + "  2001-02-03T04:05:01.000000Z  " + size + "  moved 1,"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find(kKilledSize + "  moved 1, copied 0, sources deleted 0, folders made 0, removed 0, cut short"),
            std::string::npos)
      << list.out;
  const std::size_t total = 2 * EndedJournal(1).size() + kKilledJournal.size();
  EXPECT_NE(list.out.find("3 journals, " + std::to_string(total) + " B in " + h.home.Path(folder.substr(0, folder.size() - 1))),
            std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find(JournalName(3)), std::string::npos) << list.out;

  for (const char* bad : {"", "x", "-1", "1.5", "3x", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    const auto r = h.Run(environment, {"--settings", settings, "--journal-prune", bad});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--journal-prune"), std::string::npos) << r.err;
    EXPECT_EQ(h.home.Files(folder).size(), 4u);
  }

  auto prune = h.Run(environment, {"--settings", settings, "--journal-prune", "1"});
  EXPECT_EQ(prune.exitCode, 0) << prune.err;
  EXPECT_EQ(prune.out, "removed " + h.home.Path(folder + JournalName(1)) + "\nremoved 1, kept 2 (1 of them cut short) in " +
                           h.home.Path(folder.substr(0, folder.size() - 1)) + "\n")
      << prune.out;
  prune = h.Run(environment, {"--settings", settings, "--journal-prune", "0"});
  EXPECT_EQ(prune.exitCode, 0) << prune.err;
  EXPECT_EQ(h.home.Files(folder), (std::vector<std::string>{"2000-01-01T000000.000000Z.journal", JournalName(3)}));
  list = h.Run(environment, {"--settings", settings, "--journal-list"});
  EXPECT_NE(list.out.find("1 journal, " + kKilledSize + " in "), std::string::npos) << list.out;
}

}  // namespace
}  // namespace zelmor
