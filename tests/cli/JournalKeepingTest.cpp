#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include "engine/platform/WindowsText.h"
#endif
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// The variables that name a user's settings folder and the folder of a program's own
// files, and the program's folder in each.
#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
constexpr const char* kStateVariable = "LOCALAPPDATA";
constexpr const char* kProgram = "Zelmor";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
constexpr const char* kStateVariable = "XDG_STATE_HOME";
constexpr const char* kProgram = "zelmor";
#endif

#ifdef _WIN32
// Sets (NAME=VALUE) or removes (NAME) variables of this process, which a child inherits,
// until it goes out of scope.
class ScopedVariables {
 public:
  explicit ScopedVariables(const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
      const std::size_t equals = change.find('=');
      const std::wstring name = platform::Wide(change.substr(0, equals));
      wchar_t old[32768];
      const DWORD n = ::GetEnvironmentVariableW(name.c_str(), old, 32768);
      saved_.push_back({name, n > 0 && n < 32768, n > 0 && n < 32768 ? std::wstring(old, n) : std::wstring()});
      ::SetEnvironmentVariableW(name.c_str(),
                                equals == std::string::npos ? nullptr : platform::Wide(change.substr(equals + 1)).c_str());
    }
  }
  ~ScopedVariables() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      ::SetEnvironmentVariableW(it->name.c_str(), it->had ? it->value.c_str() : nullptr);
    }
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

 private:
  struct Saved {
    std::wstring name;
    bool had;
    std::wstring value;
  };
  std::vector<Saved> saved_;
};
#endif

// zelmor-run with a home folder and user-folder variables of the test's own.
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
  // What a user's session sets: on Linux only HOME (the base directories follow from it),
  // on Windows the two application data folders inside the home folder.
  std::vector<std::string> Session() const {
#ifdef _WIN32
    return {std::string(kConfigVariable) + "=" + home.Path("AppData/Roaming"),
            std::string(kStateVariable) + "=" + home.Path("AppData/Local")};
#else
    return {};
#endif
  }
  test::ProcessResult Run(const std::vector<std::string>& environment, std::vector<std::string> args) {
#ifdef _WIN32
    std::vector<std::string> changes = {kConfigVariable, kStateVariable};
    changes.insert(changes.end(), environment.begin(), environment.end());
    const ScopedVariables variables(changes);
    args.insert(args.begin(), ZELMOR_RUN_PATH);
    test::ProcessResult result = test::RunProcess(args, home.root());
    // A console program's text output ends its lines with CR LF on Windows.
    for (std::string* text : {&result.out, &result.err}) {
      for (std::size_t at = 0; (at = text->find("\r\n", at)) != std::string::npos;) text->erase(at, 1);
    }
    return result;
#else
    std::vector<std::string> argv = {"/usr/bin/env", "-u", kConfigVariable, "-u", kStateVariable,
                                     "HOME=" + home.root()};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(ZELMOR_RUN_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, home.root());
#endif
  }
  test::TempTree tree;
  test::TempTree home;
};

// The settings folder and the journal folder of a user's session, relative to the home folder.
#ifdef _WIN32
const std::string kSessionConfig = "AppData/Roaming/Zelmor";
const std::string kSessionJournals = "AppData/Local/Zelmor/journal";
#else
const std::string kSessionConfig = ".config/zelmor";
const std::string kSessionJournals = ".local/state/zelmor/journal";
#endif

TEST(JournalFolders, TheSettingsFileOfTheConfigurationFolderKeepsItsJournalsInTheStateFolder) {
  const struct {
    std::vector<std::string> environment;  // relative to the home folder
    std::string settings;
    std::string journals;
  } cases[] = {
#ifdef _WIN32
      {{"@session"}, "AppData/Roaming/Zelmor/Zelmor.ini", "AppData/Local/Zelmor/journal"},
      {{"APPDATA=@/conf", "LOCALAPPDATA=@/st"}, "conf/Zelmor/Zelmor.ini", "st/Zelmor/journal"},
      // Folder names are the same in any case of their letters.
      {{"@session"}, "appdata/roaming/zelmor/Zelmor.ini", "AppData/Local/Zelmor/journal"},
      // Without a local application data folder, or for any other settings file, the
      // journals are kept beside the settings file.
      {{"APPDATA=@/conf"}, "conf/Zelmor/Zelmor.ini", "conf/Zelmor/Zelmor.journal"},
      {{"APPDATA=@/conf", "LOCALAPPDATA=@/st"}, "AppData/Roaming/Zelmor/Zelmor.ini", "AppData/Roaming/Zelmor/Zelmor.journal"},
      {{"@session"}, "Zelmor.ini", "Zelmor.journal"},
      {{"@session"}, "photos-settings/mine.ini", "photos-settings/Zelmor.journal"},
#else
      {{}, ".config/zelmor/Zelmor.ini", ".local/state/zelmor/journal"},
      {{"XDG_CONFIG_HOME=@/conf", "XDG_STATE_HOME=@/st"}, "conf/zelmor/Zelmor.ini", "st/zelmor/journal"},
      {{"XDG_CONFIG_HOME=@/conf"}, "conf/zelmor/Zelmor.ini", ".local/state/zelmor/journal"},
      // Any other settings file keeps them beside itself.
      {{"XDG_CONFIG_HOME=@/conf"}, ".config/zelmor/Zelmor.ini", ".config/zelmor/Zelmor.journal"},
      {{}, "Zelmor.ini", "Zelmor.journal"},
      {{}, "photos-settings/mine.ini", "photos-settings/Zelmor.journal"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    UserHome h;
    std::vector<std::string> environment;
    for (const std::string& e : c.environment) {
      if (e == "@session") {
        for (const std::string& s : h.Session()) environment.push_back(s);
      } else {
        const std::size_t at = e.find('@');
        environment.push_back(e.substr(0, at) + h.home.Path(e.substr(at + 2)));
      }
    }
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
  const std::string folder = kSessionJournals + "/";
  const std::string settings = kSessionConfig + "/Zelmor.ini";
  for (int i = 0; i < 55; ++i) h.home.File(folder + JournalName(i), EndedJournal(i));
  h.home.File(folder + "2000-01-01T000000.000000Z.journal", kKilledJournal);
  h.home.File(folder + "README.journal", "not a journal\n");
  h.Settings(settings);
  const auto run = h.Run(h.Session(), {"--settings", h.home.Path(settings)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto left = h.home.Files(folder);
  // 49 of the old ended runs and the new one; the killed run and the other file stay.
  ASSERT_EQ(left.size(), 52u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(h.home.Exists(folder + JournalName(i))) << i;
  for (int i = 6; i < 55; ++i) EXPECT_TRUE(h.home.Exists(folder + JournalName(i))) << i;
  EXPECT_EQ(h.home.Read(folder + "2000-01-01T000000.000000Z.journal"), kKilledJournal);
  EXPECT_EQ(h.home.Read(folder + "README.journal"), "not a journal\n");
  const auto list = h.Run(h.Session(), {"--settings", h.home.Path(settings), "--journal-list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("51 journals, "), std::string::npos) << list.out;
}

TEST(JournalFolders, ListShowsSizesAndPruneRemovesByTheSameRule) {
  UserHome h;
  const std::vector<std::string> environment = {std::string(kConfigVariable) + "=" + h.home.Path("c"),
                                                std::string(kStateVariable) + "=" + h.home.Path("s")};
  const std::string settings = h.home.Path("c/" + std::string(kProgram) + "/Zelmor.ini");
  const std::string folder = "s/" + std::string(kProgram) + "/journal/";
  h.home.File(folder + JournalName(1), EndedJournal(1));
  h.home.File(folder + JournalName(2), EndedJournal(2));
  h.home.File(folder + "2000-01-01T000000.000000Z.journal", kKilledJournal);
  h.home.File(folder + JournalName(3), std::string(2000, 'x'));  // not a journal
  h.Settings("c/" + std::string(kProgram) + "/Zelmor.ini");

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

// Two settings files in one folder, each gathering its own folder into its own
// destination: each undoes, lists and prunes its own runs.
struct TwoSettingsFiles {
  TwoSettingsFiles() {
    for (const char* name : {"card", "phone"}) {
      tree.Folder(std::string(name) + "-dest");
      tree.File(std::string(name) + ".ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\n[Strings]\r\n" + std::string(name) +
                                                "\r\njpg\r\n" + tree.Path(std::string(name) + "-dest") + "\r\n[Folders]\r\n1" +
                                                tree.Path(name) + "\r\n");
    }
  }
  test::ProcessResult Run(const char* settings, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {ZELMOR_RUN_PATH, "--settings", tree.Path(settings)});
    test::ProcessResult result = test::RunProcess(args);
    for (std::string* text : {&result.out, &result.err}) {
      for (std::size_t at = 0; (at = text->find("\r\n", at)) != std::string::npos;) text->erase(at, 1);
    }
    return result;
  }
  std::vector<std::string> Journals() const { return tree.Files("Zelmor.journal"); }
  test::TempTree tree;
};

TEST(JournalFolders, EachSettingsFileUndoesItsOwnNewestRunAndAnEarlierVersionsToo) {
  TwoSettingsFiles t;
  // A run of card.ini made by an earlier version, whose journals named no settings file.
  t.tree.File("card/old.jpg");
  ASSERT_EQ(t.Run("card.ini").exitCode, 0);
  ASSERT_EQ(t.Journals().size(), 1u);
  const std::string earlier = "Zelmor.journal/" + t.Journals()[0];
  std::string text = t.tree.Read(earlier);
  const std::string named = "\nsettingsfile\tcard.ini\n";
  ASSERT_NE(text.find(named), std::string::npos) << text;
  text.replace(text.find(named), named.size(), "\n");
  t.tree.File(earlier, text);
  // Then a run of each, card.ini's first.
  t.tree.File("card/a.jpg");
  ASSERT_EQ(t.Run("card.ini").exitCode, 0);
  t.tree.File("phone/p.jpg");
  ASSERT_EQ(t.Run("phone.ini").exitCode, 0);
  ASSERT_EQ(t.tree.Files("phone-dest"), std::vector<std::string>{"phone000000.jpg"});
  // The newest journals: runs killed as they began, before their heads were written.
  t.tree.File("Zelmor.journal/2999-01-01T000000.000000Z.journal", "");
  t.tree.File("Zelmor.journal/2999-01-01T000001.000000Z.journal", std::string(4096, '\0'));

  auto list = t.Run("card.ini", {"--journal-list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("\n2 journals, "), std::string::npos) << list.out;
  list = t.Run("phone.ini", {"--journal-list"});
  EXPECT_NE(list.out.find("\n2 journals, "), std::string::npos) << list.out;  // its own and the earlier version's

  auto undo = t.Run("card.ini", {"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(t.tree.Files("card"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(t.tree.Files("phone-dest"), std::vector<std::string>{"phone000000.jpg"});
  undo = t.Run("card.ini", {"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(t.tree.Files("card"), (std::vector<std::string>{"a.jpg", "old.jpg"}));
  EXPECT_TRUE(t.tree.Files("card-dest").empty());
  undo = t.Run("card.ini", {"--undo"});
  EXPECT_EQ(undo.exitCode, 2);
  EXPECT_NE(undo.err.find("no run of " + t.tree.Path("card.ini") + " to undo"), std::string::npos) << undo.err;
  EXPECT_EQ(t.tree.Files("phone-dest"), std::vector<std::string>{"phone000000.jpg"});

  undo = t.Run("phone.ini", {"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(t.tree.Files("phone"), std::vector<std::string>{"p.jpg"});
  EXPECT_EQ(t.Run("phone.ini", {"--undo"}).exitCode, 2);
}

TEST(JournalFolders, ARunKeepsTheNewestFiftyOfItsOwnSettingsFile) {
  TwoSettingsFiles t;
  const auto phoneJournal = [](int second) {
    char started[64];
    std::snprintf(started, sizeof started, "2001-02-03T04:05:%02d.000000Z", second);
    return std::string("zelmor-journal 2\nstarted\t") + started + "\nprocess\t1\nsettingsfile\tphone.ini\nend\n";
  };
  for (int i = 0; i < 55; ++i) t.tree.File("Zelmor.journal/" + JournalName(i), phoneJournal(i));
  t.tree.File("card/a.jpg");
  ASSERT_EQ(t.Run("card.ini").exitCode, 0);
  EXPECT_EQ(t.Journals().size(), 56u);
  auto prune = t.Run("card.ini", {"--journal-prune", "0"});
  EXPECT_EQ(prune.exitCode, 0) << prune.err;
  EXPECT_EQ(t.Journals().size(), 55u);
  t.tree.File("phone/p.jpg");
  ASSERT_EQ(t.Run("phone.ini").exitCode, 0);
  const auto left = t.Journals();
  EXPECT_EQ(left.size(), 50u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(t.tree.Exists("Zelmor.journal/" + JournalName(i))) << i;
}

}  // namespace
}  // namespace zelmor
