#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/UserFolders.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

#ifndef _WIN32
// Linux only: the base directory rules of freedesktop.org; Windows has its own folders.
TEST(UserFolders, BaseDirectoryRules) {
  const struct {
    const char* config;
    const char* state;
    const char* home;
    const char* wantConfig;
    const char* wantState;
  } cases[] = {
      {nullptr, nullptr, "/home/u", "/home/u/.config/zelmor", "/home/u/.local/state/zelmor"},
      {"/x/conf", "/y/st", "/home/u", "/x/conf/zelmor", "/y/st/zelmor"},
      {"/x/conf", nullptr, "/home/u", "/x/conf/zelmor", "/home/u/.local/state/zelmor"},
      {nullptr, "/y/st", "/home/u", "/home/u/.config/zelmor", "/y/st/zelmor"},
      // An empty or relative variable is not a folder: the default stands in.
      {"", "", "/home/u", "/home/u/.config/zelmor", "/home/u/.local/state/zelmor"},
      {"conf", "./st", "/home/u", "/home/u/.config/zelmor", "/home/u/.local/state/zelmor"},
      {"/x/conf/", "/y//st/", "/home/u/", "/x/conf/zelmor", "/y/st/zelmor"},
      // Without a home, only the variables give folders.
      {nullptr, nullptr, nullptr, "", ""},
      {nullptr, nullptr, "", "", ""},
      {nullptr, nullptr, "home", "", ""},
      {"/x/conf", nullptr, nullptr, "/x/conf/zelmor", ""},
      {"/", "/", nullptr, "/zelmor", "/zelmor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.state ? c.state : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    UserEnvironment env;
    env.xdgConfigHome = c.config;
    env.xdgStateHome = c.state;
    env.home = c.home;
    const UserFolders folders = UserFoldersFor(env);
    EXPECT_EQ(folders.config, c.wantConfig);
    EXPECT_EQ(folders.state, c.wantState);
  }
}
#endif

TEST(UserFolders, JournalsOfASettingsFile) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  test::TempTree t;
  t.Folder("conf/zelmor");
  t.Folder("elsewhere");
  t.Link("linked", t.Path("conf/zelmor"));
  UserFolders user{t.Path("conf/zelmor"), t.Path("state/zelmor")};
  const std::string stateJournals = t.Path("state/zelmor/journal");
  const struct {
    std::string settings;
    UserFolders user;
    std::string want;
  } cases[] = {
      {t.Path("conf/zelmor/Zelmor.ini"), user, stateJournals},
      {t.Path("conf/zelmor/../zelmor/./Zelmor.ini"), user, stateJournals},
      {t.Path("linked/Zelmor.ini"), user, stateJournals},  // the same folder through a link
      {t.Path("conf/zelmor/other.ini"), user, stateJournals},
      {t.Path("elsewhere/Zelmor.ini"), user, t.Path("elsewhere/Zelmor.journal")},
      {t.Path("conf/Zelmor.ini"), user, t.Path("conf/Zelmor.journal")},
      {t.Path("conf/zelmor/sub/Zelmor.ini"), user, t.Path("conf/zelmor/sub/Zelmor.journal")},
      {t.Path("conf/zelmor2/Zelmor.ini"), user, t.Path("conf/zelmor2/Zelmor.journal")},
      // No user folders known: beside the file.
      {t.Path("conf/zelmor/Zelmor.ini"), UserFolders{}, t.Path("conf/zelmor/Zelmor.journal")},
      {t.Path("conf/zelmor/Zelmor.ini"), UserFolders{t.Path("conf/zelmor"), ""}, t.Path("conf/zelmor/Zelmor.journal")},
      // A configuration folder named with a trailing slash.
      {t.Path("conf/zelmor/Zelmor.ini"), UserFolders{t.Path("conf/zelmor/"), t.Path("state/zelmor")}, stateJournals},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings + " with " + c.user.config);
    EXPECT_EQ(JournalFolderFor(c.settings, c.user), c.want);
  }
}

TEST(UserFolders, ARelativeSettingsPathIsTakenFromTheCurrentFolder) {
  test::TempTree t;
  t.Folder("conf/zelmor");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(t.Path("conf/zelmor").c_str()), 0);
  const UserFolders user{t.Path("conf/zelmor"), t.Path("state/zelmor")};
  const std::string inConfig = JournalFolderFor("Zelmor.ini", user);
  ASSERT_EQ(::chdir(t.Path("conf").c_str()), 0);
  const std::string beside = JournalFolderFor("Zelmor.ini", user);
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(inConfig, t.Path("state/zelmor/journal"));
  EXPECT_EQ(beside, t.Path("conf/Zelmor.journal"));
}

#ifndef _WIN32
// Windows reads ".." from the text, as its own calls do.
TEST(UserFolders, DotDotAfterALinkIsTakenAsTheSystemTakesIt) {
  // "link/../Zelmor.ini" is the file beside the link's target, where the settings are read
  // from: its journals go there too, not beside the link.
  test::TempTree t;
  t.Folder("real/photos");
  t.File("real/Zelmor.ini", "[Parameter]\n");
  t.Link("work/link", t.Path("real/photos"));
  const UserFolders user{t.Path("conf/zelmor"), t.Path("state/zelmor")};
  EXPECT_EQ(JournalFolderFor(t.Path("work/link/../Zelmor.ini"), user), t.Path("real/Zelmor.journal"));
  EXPECT_EQ(JournalFolderFor(t.Path("work/./Zelmor.ini"), user), t.Path("work/Zelmor.journal"));
}
#endif

TEST(UserFolders, MakeFoldersMakesEveryMissingLevel) {
  test::TempTree t;
  t.File("file");
  EXPECT_EQ(MakeFolders(t.Path("a/b/c"), true), 0);
  struct stat st {};
  ASSERT_EQ(::stat(t.Path("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
#ifndef _WIN32
  EXPECT_EQ(st.st_mode & 0077, 0u);  // private, whatever the umask (Windows: inherited rules)
#endif
  EXPECT_EQ(MakeFolders(t.Path("a/b/c/"), true), 0);  // present already
  EXPECT_EQ(MakeFolders(t.Path("file"), true), ENOTDIR);
  EXPECT_EQ(MakeFolders(t.Path("file/x"), true), ENOTDIR);
  EXPECT_EQ(t.Read("file"), "file");
}

}  // namespace
}  // namespace zelmor
