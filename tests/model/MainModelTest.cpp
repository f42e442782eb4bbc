#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/Settings.h"
#include "model/FormValues.h"
#include "model/MainModel.h"
#include "model/MainRules.h"
#include "model/WindowTexts.h"
#include "settings/SettingsFile.h"
#include "support/TempTree.h"

using namespace zelmor;

namespace {

// A main window made of plain values, driven as a window's event loop would drive it:
// what the model posts waits until the test serves it.
class ValuesView final : public MainView {
 public:
  FormValues values;
  ControlStates enabling{false, false, false};
  bool startEnabled = true;
  bool progressShown = false;
  std::string status;
  std::vector<Notice> told;
  std::vector<Question> asked;
  std::deque<bool> answers;  // one for each question, in order
  std::vector<ReportTexts> reports;
  std::vector<PreviewTexts> previews;
  bool runPreview = false;

  FormValues Values() const override { return values; }
  void ShowValues(const FormValues& v) override { values = v; }
  void ShowEnabling(const ControlStates& states) override {
    enabling = states;
    startEnabled = states.start;
  }
  void Tell(const Notice& notice) override { told.push_back(notice); }
  bool Ask(const Question& question) override {
    asked.push_back(question);
    if (answers.empty()) ADD_FAILURE() << "an unexpected question: " << question.text;
    const bool answer = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  void ShowReport(const ReportTexts& report) override { reports.push_back(report); }
  bool ShowPreview(const PreviewTexts& preview) override {
    previews.push_back(preview);
    return runPreview;
  }
  void Post(std::function<void()> action) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(action));
  }
  int FolderCount() const override { return static_cast<int>(values.folders.size()); }
  bool FolderChecked(int index) const override { return values.folders.at(static_cast<std::size_t>(index)).checked; }
  std::string FolderText(int index) const override { return values.folders.at(static_cast<std::size_t>(index)).text; }
  void SetStatusText(const std::string& text) override { status = text; }
  void SetFolderText(const std::string&) override {}
  void SetInitialValue(const std::string& text) override { values.nextSerial = text; }
  void EnableStart() override { startEnabled = true; }
  void HideProgress() override { progressShown = false; }
  void ShowProgress() override { progressShown = true; }
  void DisableStart() override { startEnabled = false; }

  // Carries out what was posted, and what that posts in turn.
  void ServePosted() {
    for (;;) {
      std::function<void()> action;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        action = std::move(posted_.front());
        posted_.pop_front();
      }
      action();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

// A settings file for a tree with the source folder "src" checked and the destination
// "dest", with the given [Parameter] lines.
std::string Ini(const test::TempTree& tree, const std::string& parameters, const std::string& dest = "dest") {
  return "[Parameter]\r\n" + parameters + "[Strings]\r\nIMG\r\njpg\r\n" + (dest.empty() ? "" : tree.Path(dest)) +
         "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n";
}

// Ends the model's run as the window's loop would, then what it posted.
void FinishRun(MainModel& model, ValuesView& view) {
  model.Control().WaitForRun();
  view.ServePosted();
}

Settings Stored(const test::TempTree& tree) {
  Settings settings;
  FormValues values;
  LoadSettings(tree.Path("Zelmor.ini"), settings, values);
  return settings;
}

TEST(MainRules, TheBoxesEnableTheirFieldsAndTheStartButton) {
  const struct {
    bool extract, serialNames;
    ControlStates states;
  } cases[] = {
      {true, true, {true, true, true}},
      {true, false, {true, false, true}},
      {false, true, {false, true, true}},
      {false, false, {false, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnablingFor(c.extract, c.serialNames), c.states) << c.extract << c.serialNames;
    EXPECT_EQ(StartButtonRule(c.extract, c.serialNames), c.states.start);
  }
}

TEST(MainRules, TheOptionsPanelFollowsItsButton) {
  for (const bool down : {false, true}) {
    const OptionsPanelStates states = OptionsPanelFor(down);
    EXPECT_EQ(states.shown, down);
    EXPECT_FALSE(states.deleteAlsoEnabled);
    EXPECT_EQ(states.captureDateEnabled, CaptureDatesBuilt());
  }
}

TEST(FormValues, TheDefaultsAreWhatAFirstStartShows) {
  FormValues shown;
  shown.filesPerFolder = shown.digits = shown.nextSerial = "";
  shown.from = shown.to = DateBound{};
  ShowSettings(Settings{}, shown);
  EXPECT_EQ(shown, FormValues{});
  Settings taken;
  taken.Partition = 7;
  TakeSettings(FormValues{}, taken);
  EXPECT_EQ(taken, Settings{});
}

TEST(FormValues, EachValueReachesItsSettingAndComesBack) {
  FormValues v;
  v.extract = false;
  v.filesPerFolder = "25";
  v.serialNames = false;
  v.digits = "4";
  v.nextSerial = "-3";
  v.from = {true, "2001", "2", "3"};
  v.to = {false, "2010", "11", "30"};
  v.removeEmptied = true;
  v.mode = 2;
  v.confirmFirst = true;
  v.verifyCopies = true;
  v.dateSource = 1;
  Settings s;
  TakeSettings(v, s);
  EXPECT_EQ(s.MoveFile, 0);
  EXPECT_EQ(s.Partition, 25);
  EXPECT_EQ(s.Numbering, 0);
  EXPECT_EQ(s.order, 4);
  EXPECT_EQ(s.nInit, -3);
  EXPECT_EQ(s.swDate0, 1);
  EXPECT_EQ(s.Date0, PackDate(2001, 2, 3));
  EXPECT_EQ(s.swDate1, 0);
  EXPECT_EQ(s.Date1, PackDate(2010, 11, 30));
  EXPECT_EQ(s.DelFolder, 1);
  EXPECT_EQ(s.ExtMode, 2);
  EXPECT_EQ(s.ConfirmRun, 1);
  EXPECT_EQ(s.VerifyCopy, 1);
  EXPECT_EQ(s.DateSource, 1);
  FormValues back;
  back.destination = "/d";
  ShowSettings(s, back);
  FormValues expected = v;
  expected.destination = "/d";
  EXPECT_EQ(back, expected);

  const RunTexts texts = RunTextsOf(v);
  EXPECT_EQ(texts.prefix, v.prefix);
  EXPECT_EQ(texts.extList, v.extensions);
  EXPECT_EQ(texts.from, (std::array<std::string, 3>{"2001", "2", "3"}));
  EXPECT_EQ(texts.to, (std::array<std::string, 3>{"2010", "11", "30"}));
}

TEST(FormValues, TheSettingsFileHoldsTheTextsAndTheFolders) {
  test::TempTree tree;
  Settings settings;
  FormValues v;
  v.destination = tree.Path("dest");
  v.prefix = "P";
  v.extensions = "png";
  v.nextSerial = "42";
  v.folders = {{tree.Path("a"), true}, {tree.Path("b"), false}};
  ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, v), 0);
  Settings loaded;
  FormValues back;
  ASSERT_TRUE(LoadSettings(tree.Path("Zelmor.ini"), loaded, back));
  EXPECT_EQ(back, v);
  EXPECT_EQ(loaded.nInit, 42);
}

TEST(MainModel, LoadedCheckMarksSetTheEnabledStates) {
  const struct {
    const char* parameters;
    ControlStates states;
  } cases[] = {
      {"", {true, true, true}},
      {"MoveFile=0\r\nNumbering=0\r\n", {false, false, false}},
      {"MoveFile=1\r\nNumbering=0\r\n", {true, false, true}},
      {"MoveFile=0\r\nNumbering=1\r\n", {false, true, true}},
  };
  for (const auto& c : cases) {
    test::TempTree tree;
    tree.File("Zelmor.ini", Ini(tree, c.parameters));
    ValuesView view;
    MainModel model(view, nullptr, tree.root());
    EXPECT_EQ(view.enabling, c.states) << c.parameters;
    EXPECT_EQ(view.values.destination, tree.Path("dest"));
    EXPECT_EQ(view.values.folders, (std::vector<FolderEntry>{{tree.Path("src"), true}}));
    // A click on a box applies the rules to the values as they are then.
    view.values.extract = !view.values.extract;
    model.CheckMarksChanged();
    EXPECT_EQ(view.enabling, EnablingFor(view.values.extract, view.values.serialNames));
  }
}

TEST(MainModel, ARefusedStartSaysWhyAndMakesNothing) {
  const struct {
    const char* parameters;
    const char* dest;
    const char* says;
    std::string prefix = "IMG";
    std::string fromDay = "1";  // typed: a day the settings file cannot hold
  } cases[] = {
      {"", "", "抽出先フォルダが指定されていません。"},
      {"", "file.jpg", "は存在しないか、フォルダではありません。"},
      {"swDate1=1\r\nDate1=1026142\r\n", "dest", "抽出条件の終了日「2004年2月30日」は正しい日付ではありません。"},
      {"swDate0=1\r\nswDate1=0\r\n", "dest", "抽出条件の開始日「2000年1月0日」", "IMG", "0"},
      {"swDate1=0\r\n", "dest", "接頭語「../esc」は使えません。", "../esc"},
  };
  for (const auto& c : cases) {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("file.jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Ini(tree, c.parameters, c.dest));
    ValuesView view;
    MainModel model(view, nullptr, tree.root());
    view.values.prefix = c.prefix;
    view.values.from.day = c.fromDay;
    model.Start();
    ASSERT_EQ(view.told.size(), 1u) << c.says;
    EXPECT_EQ(view.told[0].kind, Notice::Kind::Warning);
    EXPECT_EQ(view.told[0].title, "抽出を開始できません");
    EXPECT_NE(view.told[0].text.find(c.says), std::string::npos) << view.told[0].text;
    EXPECT_NE(view.told[0].text.find("抽出は開始していません。"), std::string::npos);
    EXPECT_FALSE(view.progressShown);
    EXPECT_TRUE(view.startEnabled);
    EXPECT_FALSE(model.Control().Walking());
    EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"a.jpg"});
    EXPECT_TRUE(tree.Snapshot("dest").empty());
    EXPECT_FALSE(tree.Exists("Zelmor.journal"));
  }
}

TEST(MainModel, ARunShowsTheNextSerialStoresItAndReportsOnlyWhenNeeded) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/sub/b.jpg");
  tree.File("src/notes.txt");
  tree.Folder("dest");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nnInit=7\r\n"));
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  model.Start();
  EXPECT_TRUE(view.progressShown);
  EXPECT_FALSE(view.startEnabled);
  FinishRun(model, view);
  EXPECT_FALSE(view.progressShown);
  EXPECT_TRUE(view.startEnabled);
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000007.jpg", "IMG000008.jpg"}));
  EXPECT_EQ(view.values.nextSerial, "9");
  EXPECT_EQ(Stored(tree).nInit, 9);
  EXPECT_TRUE(view.reports.empty());
  EXPECT_TRUE(view.told.empty());

  // Nothing left to take: the report says so, and its run can be undone.
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_NE(view.reports[0].summary.find("抽出の対象になったファイルはありませんでした"), std::string::npos);
  EXPECT_EQ(view.reports[0].counts.rfind("対象 0 件", 0), 0u) << view.reports[0].counts;
  EXPECT_FALSE(view.reports[0].journal.empty());
  EXPECT_TRUE(view.reports[0].failures.empty());
}

TEST(MainModel, ThePreviewRunsExactlyWhatItShowedOrNothing) {
  for (const bool run : {false, true}) {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nConfirmRun=1\r\n"));
    ValuesView view;
    view.runPreview = run;
    MainModel model(view, nullptr, tree.root());
    EXPECT_TRUE(view.values.confirmFirst);
    model.Start();
    FinishRun(model, view);
    ASSERT_EQ(view.previews.size(), 1u);
    EXPECT_NE(view.previews[0].counts.find("移動 1 件"), std::string::npos) << view.previews[0].counts;
    EXPECT_NE(view.previews[0].operations.find(tree.Path("dest")), std::string::npos);
    // What the list holds after the preview is not what was shown: the run keeps to what was.
    view.values.folders.push_back({tree.Path("dest"), true});
    FinishRun(model, view);
    if (run) {
      EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
      EXPECT_EQ(view.values.nextSerial, "1");
    } else {
      EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"a.jpg"});
      EXPECT_TRUE(tree.Files("dest").empty());
      EXPECT_EQ(view.values.nextSerial, "0");
    }
  }
}

TEST(MainModel, UndoOfTheNewestRunAsksThenSaysWhatItDid) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  model.UndoLast();
  ASSERT_EQ(view.told.size(), 1u);
  EXPECT_EQ(view.told[0].text, NothingToUndoText());
  model.Start();
  FinishRun(model, view);
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
  view.answers = {false};
  model.UndoLast();
  EXPECT_EQ(view.asked.size(), 1u);
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
  view.answers = {true};
  model.UndoLast();
  ASSERT_EQ(view.asked.size(), 2u);
  EXPECT_EQ(view.asked[1].title, "元に戻す");
  EXPECT_NE(view.asked[1].text.find("元に戻しますか"), std::string::npos);
  ASSERT_EQ(view.told.size(), 2u);
  EXPECT_EQ(view.told[1].name, "UndoResult");
  EXPECT_EQ(view.told[1].kind, Notice::Kind::Information);
  EXPECT_NE(view.told[1].text.find("元の場所へ戻したファイル: 1 件"), std::string::npos) << view.told[1].text;
  EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"a.jpg"});
  // The serial is not taken back.
  EXPECT_EQ(view.values.nextSerial, "1");
}

TEST(MainModel, ASettingsFileThatCannotBeSavedIsSaidWithTheSerialItLoses) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  tree.Folder("Zelmor.ini");
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  view.values.destination = tree.Path("dest");
  view.values.folders = {{tree.Path("src"), true}};
  view.values.to.on = false;
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.told.size(), 1u);
  EXPECT_EQ(view.told[0].title, "設定を保存できません");
  EXPECT_NE(view.told[0].text.find("初期値 1"), std::string::npos) << view.told[0].text;
  model.Close();
  EXPECT_EQ(view.told.size(), 2u);
}

TEST(WindowTexts, CountsAreWrittenWithThousandsMarked) {
  EXPECT_EQ(Thousands(0), "0");
  EXPECT_EQ(Thousands(999), "999");
  EXPECT_EQ(Thousands(1234), "1,234");
  EXPECT_EQ(Thousands(1234567), "1,234,567");
  EXPECT_EQ(Thousands(18446744073709551615u), "18,446,744,073,709,551,615");
}

// TZ=Europe/Berlin, as the tests run.
TEST(WindowTexts, AJournalsStartIsShownInLocalTime) {
  const struct {
    const char* started;
    const char* shown;
  } cases[] = {
      {"2026-12-17T10:00:00.000000Z", "2026/12/17 11:00:00"},
      {"2026-07-01T23:30:05Z", "2026/07/02 01:30:05"},
      {"2024-02-29T00:00:00.5Z", "2024/02/29 01:00:00"},
      {"2026-12-17 10:00", "2026-12-17 10:00"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalTime(c.started), c.shown) << c.started;
}

TEST(WindowTexts, EveryRefusalNamesWhatCannotBeUsed) {
  RunTexts texts;
  texts.destination = "/no/such";
  texts.prefix = "a/b";
  texts.from = {"2000", "13", "1"};
  texts.to = {"2004", "2", "30"};
  const struct {
    PrepareResult result;
    const char* says;
  } cases[] = {
      {PrepareResult::DestinationMissing, "抽出先フォルダが指定されていません"},
      {PrepareResult::DestinationNotFolder, "抽出先「/no/such」"},
      {PrepareResult::LowerDateInvalid, "開始日「2000年13月1日」"},
      {PrepareResult::UpperDateInvalid, "終了日「2004年2月30日」"},
      {PrepareResult::ModeInvalid, "ファイルの扱い"},
      {PrepareResult::DateSourceInvalid, "日付の基準"},
      {PrepareResult::CaptureDatesNotBuilt, "撮影日時を読めません"},
      {PrepareResult::PrefixInvalid, "接頭語「a/b」"},
  };
  for (const auto& c : cases) {
    const std::string text = RefusalText(c.result, texts);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("抽出は開始していません。"), std::string::npos) << text;
  }
  EXPECT_EQ(RefusalText(PrepareResult::Ready, texts), "");
  // A path holding a placeholder is shown as it is.
  texts.destination = "/x%2y";
  EXPECT_NE(RefusalText(PrepareResult::DestinationNotFolder, texts).find("「/x%2y」"), std::string::npos);
}

}  // namespace
