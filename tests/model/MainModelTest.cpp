#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/Settings.h"
#include "settings/FormValues.h"
#include "model/MainModel.h"
#include "model/MainRules.h"
#include "model/MainWindowControls.h"
#include "model/ProgressTexts.h"
#include "model/WindowTexts.h"
#include "settings/SettingsFile.h"
#include "support/UnreadableFileSystem.h"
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
  std::vector<ShortReportTexts> shortReports;
  std::vector<std::pair<std::string, std::string>> undone;  // journal, what its report now says
  std::vector<PreviewTexts> previews;
  bool runPreview = false;
  int selected = -1;          // the folder list's selected entry
  std::vector<std::string> picked;  // what the folder picker answers, in turn
  std::vector<std::pair<std::string, std::string>> pickers;  // each picker shown: title, where it opened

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
  void ShowShortReport(const ShortReportTexts& report) override { shortReports.push_back(report); }
  void ShowReportUndone(const std::string& journal, const std::string& summary) override {
    undone.emplace_back(journal, summary);
  }
  bool ShowPreview(const PreviewTexts& preview) override {
    previews.push_back(preview);
    return runPreview;
  }
  void Post(std::function<void()> action) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(action));
  }
  int SelectedFolder() const override { return selected; }
  void ShowFolders(const std::vector<FolderEntry>& folders, int entry) override {
    values.folders = folders;
    selected = entry;
  }
  void ShowDestination(const std::string& destination) override { values.destination = destination; }
  std::string PickFolder(const std::string& title, const std::string& start) override {
    pickers.emplace_back(title, start);
    if (picked.empty()) return {};
    std::string answer = picked.front();
    picked.erase(picked.begin());
    return answer;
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
        // The lock covers only the taking of one action and is released before the action runs. An
        // action may call Post, which locks the same non-recursive mutex, and holding it here
        // would then deadlock.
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
  // The lines under [Strings] are told apart by position: prefix, extensions, destination. An
  // empty destination therefore still leaves its blank line, so that the section keeps its three
  // lines. The 1 directly before the source path is that folder's check mark.
  return "[Parameter]\r\n" + parameters + "[Strings]\r\nIMG\r\njpg\r\n" + (dest.empty() ? "" : tree.Path(dest)) +
         "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n";
}

// Ends the model's run as the window's loop would, then what it posted.
void FinishRun(MainModel& model, ValuesView& view) {
  // The wait comes first, so that what the run posts at its end is already queued when serving
  // starts. The other way round, ServePosted could find an empty queue, return, and leave the end
  // of the run unshown.
  model.Control().WaitForRun();
  view.ServePosted();
}

// Reads the ini file again into fresh objects, so a test sees what reached the disk and not what
// the model holds in memory.
Settings Stored(const test::TempTree& tree) {
  Settings settings;
  FormValues values;
  LoadSettings(tree.Path("Zelmor.ini"), settings, values);
  return settings;
}

// The first two states each follow one box, and the third is true as soon as either box is ticked:
// extract alone gives true, false, true.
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
    // The rule for the button alone is a second way to the same answer and has to agree with the
    // full set of states.
    EXPECT_EQ(StartButtonRule(c.extract, c.serialNames), c.states.start);
  }
}

TEST(MainRules, TheOptionsPanelFollowsItsButton) {
  for (const bool down : {false, true}) {
    const OptionsPanelStates states = OptionsPanelFor(down);
    EXPECT_EQ(states.shown, down);
    EXPECT_FALSE(states.deleteAlsoEnabled);
    // Whether capture dates can be read depends on the build, so the expected value is asked for
    // here and the test holds in both kinds of build.
    EXPECT_EQ(states.captureDateEnabled, CaptureDatesBuilt());
  }
}

// The main window opened out at 144 DPI on a 1280 × 800 screen (a task bar of 48 below):
// it moves up into the work area; one that fits stays; one taller than the area keeps its
// title bar on the screen.
TEST(MainRules, AGrownWindowIsKeptInTheWorkArea) {
  const ScreenRect work{0, 0, 1280, 752};
  const struct {
    ScreenRect window;
    ScreenRect kept;
  } cases[] = {
      {{286, 160, 286 + 678, 160 + 721}, {286, 31, 286 + 678, 752}},
      {{286, 20, 286 + 678, 20 + 300}, {286, 20, 286 + 678, 320}},
      {{900, 100, 900 + 678, 100 + 400}, {602, 100, 1280, 500}},
      {{100, 100, 100 + 500, 100 + 900}, {100, 0, 600, 900}},
      {{-50, -10, 450, 290}, {0, 0, 500, 300}},
  };
  for (const auto& c : cases) {
    const ScreenRect kept = KeptInWorkArea(c.window, work);
    EXPECT_EQ(kept, c.kept) << c.window.left << "," << c.window.top;
  }
}

TEST(FormValues, TheDefaultsAreWhatAFirstStartShows) {
  FormValues shown;
  // These fields are spoiled first, so that they match the defaults again only if ShowSettings
  // really writes them. The 7 put into Partition below does the same for the opposite direction.
  shown.filesPerFolder = shown.digits = shown.nextSerial = "";
  shown.from = shown.to = DateBound{};
  ShowSettings(Settings{}, shown);
  EXPECT_EQ(shown, FormValues{});
  Settings taken;
  taken.Partition = 7;
  TakeSettings(FormValues{}, taken);
  EXPECT_EQ(taken, Settings{});
}

// Takes one form through TakeSettings and back through ShowSettings. The two date bounds differ in
// their switch and in every part, so mixing up start and end would show.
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
  v.keepCompanions = true;
  v.skipIdentical = true;
  Settings s;
  TakeSettings(v, s);
  // The extract box is stored as MoveFile, so an unticked box must arrive as 0.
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
  EXPECT_EQ(s.KeepCompanions, 1);
  EXPECT_EQ(s.SkipIdentical, 1);
  FormValues back;
  // Settings carry no destination, so ShowSettings has to leave the one already in the form alone.
  // It is set beforehand and expected to survive.
  back.destination = "/d";
  ShowSettings(s, back);
  FormValues expected = v;
  expected.destination = "/d";
  EXPECT_EQ(back, expected);

  const RunTexts texts = RunTextsOf(v);
  EXPECT_EQ(texts.prefix, v.prefix);
  EXPECT_EQ(texts.extList, v.extensions);
  // The dates stay the texts that were typed instead of becoming numbers, which lets a refusal
  // quote an impossible date exactly as it was entered.
  EXPECT_EQ(texts.from, (std::array<std::string, 3>{"2001", "2", "3"}));
  EXPECT_EQ(texts.to, (std::array<std::string, 3>{"2010", "11", "30"}));
}

// Every value of the form has a control of the main window's description that shows it
// and reads it back, and each control holds its own value: a form with every value
// changed comes back whole through the controls alone, and no two controls hold one value.
TEST(MainWindowControls, EveryValueOfTheFormHasItsOwnControl) {
  FormValues v;
  v.extract = false;
  v.destination = "/dest";
  v.filesPerFolder = "25";
  v.serialNames = false;
  v.prefix = "P";
  v.digits = "4";
  v.nextSerial = "-3";
  v.from = {true, "2001", "2", "3"};
  v.to = {false, "2010", "11", "30"};
  v.extensions = "cr2";
  v.removeEmptied = true;
  v.mode = 2;
  v.confirmFirst = true;
  v.verifyCopies = true;
  v.skipIdentical = true;
  v.dateSource = 1;
  v.serialOrder = 1;
  v.folderLayout = 3;
  v.keepCompanions = true;
  v.folders = {{"/a", true}, {"/b", false}};
  FormValues back;
  back.mode = 1;
  back.dateSource = 0;
  std::set<std::string> names;
  for (const ControlDescription& c : MainWindowControls()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    if (!c.in.empty()) {
      const ControlKind in = MainWindowControl(c.in).kind;
      EXPECT_TRUE(in == ControlKind::Frame || in == ControlKind::Panel) << c.name;
    }
    if (c.bound.Bound()) TakeControl(c, ShownIn(c, v), back);
  }
  EXPECT_EQ(back, v);
  // One control changed alone changes one value alone.
  for (const ControlDescription& c : MainWindowControls()) {
    if (!c.bound.Bound() || c.kind == ControlKind::RadioButton) continue;
    FormValues changed = v;
    ControlValue other = ShownIn(c, v);
    other.checked = !other.checked;
    other.text += "x";
    other.entry = other.entry == 0 ? 1 : 0;
    if (!other.folders.empty()) other.folders.pop_back();
    TakeControl(c, other, changed);
    FormValues again = changed;
    for (const ControlDescription& rest : MainWindowControls()) {
      if (&rest != &c && rest.bound.Bound()) TakeControl(rest, ShownIn(rest, v), again);
    }
    EXPECT_EQ(again, changed) << c.name << " holds what another control holds";
  }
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
  // Zero means the file was saved. The settings passed in are untouched defaults, so the 42 found
  // in nInit after loading must have come from the form's nextSerial text.
  ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, v), 0);
  Settings loaded;
  FormValues back;
  ASSERT_TRUE(LoadSettings(tree.Path("Zelmor.ini"), loaded, back));
  EXPECT_EQ(back, v);
  EXPECT_EQ(loaded.nInit, 42);
}

// The folder list's commands, the destination's picker and the drops, as both windows
// pass them on: each changes the list or the destination the window then shows.
TEST(MainModel, TheFolderListAndTheDestinationChangeByTheirCommands) {
  test::TempTree tree;
  for (const char* f : {"a", "b", "c", "dest"}) tree.Folder(f);
  tree.File("file.jpg");
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  using List = std::vector<FolderEntry>;
  model.DropOnFolderList({tree.Path("a"), tree.Path("file.jpg"), tree.Path("b")});
  EXPECT_EQ(view.values.folders, (List{{tree.Path("a"), false}, {tree.Path("b"), false}}));
  view.picked = {tree.Path("c"), tree.Path("a"), {}};
  model.AddFolder();
  model.AddFolder();  // listed already
  model.AddFolder();  // the picker cancelled
  EXPECT_EQ(view.values.folders, (List{{tree.Path("a"), false}, {tree.Path("b"), false}, {tree.Path("c"), false}}));
  ASSERT_EQ(view.pickers.size(), 3u);
  EXPECT_EQ(view.pickers[0], (std::pair<std::string, std::string>{kAddFolderPickerTitle, tree.Path("b")}));
  view.values.folders[0].checked = true;
  view.selected = 0;
  model.MoveFolder(-1);  // the first stays first
  model.MoveFolder(+1);
  EXPECT_EQ(view.values.folders, (List{{tree.Path("b"), false}, {tree.Path("a"), true}, {tree.Path("c"), false}}));
  EXPECT_EQ(view.selected, 1);
  model.MoveFolder(+1);
  model.MoveFolder(+1);  // the last stays last
  EXPECT_EQ(view.selected, 2);
  model.RemoveFolder();
  EXPECT_EQ(view.values.folders, (List{{tree.Path("b"), false}, {tree.Path("c"), false}}));
  EXPECT_EQ(view.selected, -1);
  model.RemoveFolder();  // nothing selected
  model.MoveFolder(-1);
  EXPECT_EQ(view.values.folders.size(), 2u);

  model.DropOnDestination({tree.Path("file.jpg")});  // no folder
  EXPECT_EQ(view.values.destination, "");
  model.DropOnDestination({tree.Path("dest"), tree.Path("a")});
  EXPECT_EQ(view.values.destination, tree.Path("dest"));
  view.values.destination = tree.Path("dest") + "/gone/deeper";
  view.picked = {tree.Path("a")};
  model.PickDestination();
  EXPECT_EQ(view.pickers.back(), (std::pair<std::string, std::string>{kDestinationPickerTitle, tree.Path("dest")}));
  EXPECT_EQ(view.values.destination, tree.Path("a"));
}

// The model loads Zelmor.ini from the given folder while it is being constructed, so the states
// are already in the view before any other call. With no parameters at all, both boxes start
// ticked.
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
    // Changing the view's value tells the model nothing by itself; this call makes it read the
    // boxes again and show the new states.
    model.CheckMarksChanged();
    EXPECT_EQ(view.enabling, EnablingFor(view.values.extract, view.values.serialNames));
  }
}

// Each case breaks one thing and expects one warning that names it, with no trace of a run left.
// The date 1026142 holds year, month and day as 2004 * 512 + 2 * 32 + 30, which is 30 February
// 2004: it can be stored but is no real date.
TEST(MainModel, ARefusedStartSaysWhyAndMakesNothing) {
  const struct {
    const char* parameters;
    const char* dest;
    const char* says;
    // Cases that leave out the last two members keep these usable values, so the thing they do
    // give is the one that gets refused.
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
    // Set after the model is built, because loading the settings file fills the form and would
    // overwrite them.
    view.values.prefix = c.prefix;
    view.values.from.day = c.fromDay;
    model.Start();
    // An assertion that stops the test, since the lines below read the first notice and there must
    // be one.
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
    // No journal may exist either: a refused start leaves nothing that a later undo could take for
    // a run.
    EXPECT_FALSE(tree.Exists("Zelmor.journal"));
  }
}

TEST(MainModel, ARunShowsTheNextSerialStoresItAndReportsOnlyWhenNeeded) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/sub/b.jpg");
  tree.File("src/notes.txt");
  tree.Folder("dest");
  // Partition=0 puts the files straight into the destination, and swDate1=0 switches the end date
  // off so that it cannot exclude files made just now. With nInit=7 the two photos become 7 and 8,
  // and the next serial is 9.
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nnInit=7\r\n"));
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  model.Start();
  // These two checks come before the posts are served. They rely on the run's end being shown
  // through a post, so they hold however quickly the run finishes.
  EXPECT_TRUE(view.progressShown);
  EXPECT_FALSE(view.startEnabled);
  FinishRun(model, view);
  EXPECT_FALSE(view.progressShown);
  EXPECT_TRUE(view.startEnabled);
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000007.jpg", "IMG000008.jpg"}));
  EXPECT_EQ(view.values.nextSerial, "9");
  EXPECT_EQ(Stored(tree).nInit, 9);
  EXPECT_TRUE(view.told.empty());
  // A file of another kind left where it was is no reason for the whole report.
  EXPECT_TRUE(view.reports.empty());
  EXPECT_EQ(view.shortReports.size(), 1u);

  // Nothing left to take: the report says so, and its run can be undone.
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_NE(view.reports[0].summary.find("抽出の対象になったファイルはありませんでした"), std::string::npos);
  // Searching backwards from position 0 can match only at the start of the text, so this means
  // "begins with". The same form is used in other tests here.
  EXPECT_EQ(view.reports[0].counts.rfind("対象 0 件", 0), 0u) << view.reports[0].counts;
  EXPECT_FALSE(view.reports[0].journal.empty());
  EXPECT_TRUE(view.reports[0].failures.empty());
  // Still the one from the first run: a run ends with the full report or with the short line, not
  // both.
  EXPECT_EQ(view.shortReports.size(), 1u);
}

// Files of other kinds left in the sources (a camera's films) are no failure: the run
// still ends with its one line, which counts them.
TEST(MainModel, ARunWithNothingFailedEndsWithOneLine) {
  const struct {
    const char* parameters;
    bool film;
    const char* counts;
  } cases[] = {
      {"swDate1=0\r\nPartition=0\r\nnInit=7\r\n", false, "移動 2 件 ／ 次の連番 9"},
      {"swDate1=0\r\nPartition=0\r\nnInit=7\r\nExtMode=1\r\n", false, "複製 2 件 ／ 次の連番 9"},
      {"swDate1=0\r\nPartition=0\r\nnInit=7\r\nExtMode=2\r\n", false, "複製+削除 2 件 ／ 次の連番 9"},
      {"swDate1=0\r\nMoveFile=0\r\nnInit=7\r\n", false, "名前の変更 2 件 ／ 次の連番 9"},
      {"swDate1=0\r\nPartition=0\r\nnInit=7\r\n", true, "移動 2 件 ／ 対象外で残したファイル 1 件 ／ 次の連番 9"},
  };
  for (const auto& c : cases) {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/sub/b.jpg");
    if (c.film) tree.File("src/sub/c.mov");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Ini(tree, c.parameters));
    ValuesView view;
    MainModel model(view, nullptr, tree.root());
    model.Start();
    FinishRun(model, view);
    EXPECT_TRUE(view.reports.empty()) << c.parameters;
    ASSERT_EQ(view.shortReports.size(), 1u) << c.parameters;
    const std::string& line = view.shortReports[0].line;
    EXPECT_EQ(line.rfind("抽出が終わりました（", 0), 0u) << line;
    EXPECT_NE(line.find(std::string("）。") + c.counts), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // Its undo button undoes this run.
    EXPECT_FALSE(view.shortReports[0].journal.empty());
    view.answers.push_back(true);
    EXPECT_TRUE(model.UndoWithQuestion(view.shortReports[0].journal));
    std::vector<std::string> sources{"a.jpg", "sub/b.jpg"};
    if (c.film) sources.push_back("sub/c.mov");
    EXPECT_EQ(tree.Files("src"), sources) << c.parameters;
    // The line no longer says the run ended as it did: it says it was undone.
    ASSERT_EQ(view.undone.size(), 1u);
    EXPECT_EQ(view.undone[0].first, view.shortReports[0].journal);
    EXPECT_EQ(view.undone[0].second.rfind("この抽出は元に戻しました（元の場所へ戻したファイル ", 0), 0u) << view.undone[0].second;
  }
}

TEST(MainModel, TheProgressWindowShowsTheRunsCounters) {
  test::TempTree tree;
  tree.File("src/a.jpg", std::string(3000, 'a'));
  tree.File("src/b.jpg", std::string(2000, 'b'));
  tree.Folder("dest");
  // Shown first, so the run knows its total from the plan at once.
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nConfirmRun=1\r\nExtMode=1\r\n"));
  ValuesView view;
  view.runPreview = true;
  MainModel model(view, nullptr, tree.root());
  model.Start();
  // The first call ends the planning and shows the preview, whose yes starts the real run; the
  // second call ends that run.
  FinishRun(model, view);
  FinishRun(model, view);
  ASSERT_EQ(view.previews.size(), 1u);
  // Taken after the run, so 65 seconds later the time shown is 1:05 plus whatever the run itself
  // took. The check on the beginning "1:0" leaves room up to 1:09.
  const double started = MainModel::SecondsNow();
  const ProgressShown shown = model.ProgressAt(started + 65);
  EXPECT_EQ(shown.files, "2 / 2 件");
  EXPECT_TRUE(shown.barKnown);
  EXPECT_EQ(shown.permille, 1000);
  // 3000 and 2000 bytes make 5000, and 5000 / 1024 is 4.88, shown as 4.9 KB.
  EXPECT_EQ(shown.bytes, "複製したデータ 4.9 KB");
  EXPECT_EQ(shown.time.rfind("経過 1:0", 0), 0u) << shown.time;
}

TEST(ProgressTexts, TheTextsSayWhatIsKnown) {
  // The bar is in thousandths, rounded down: 1234 of 5678 files gives 217. Failed and skipped
  // files are named but do not move it, so 10 of about 40 stays at 250. An exact total of 0 counts
  // as finished and shows a full bar, with no division by zero.
  const struct {
    ProgressCounts counts;
    bool copying;
    std::optional<double> left;
    const char* files;
    const char* bytes;
    const char* time;
    bool barKnown;
    int permille;
  } cases[] = {
      {{12, 0, 0, 0, 0, TotalKind::Unknown, 0}, false, {}, "12 件（全体の件数を数えています）", "", "経過 0:05 ／ 残り 計算中", false, 0},
      {{1234, 0, 0, 0, 5678, TotalKind::Exact, 0}, false, 65.4, "1,234 / 5,678 件", "", "経過 0:05 ／ 残り 約 1:05", true, 217},
      {{10, 1, 3, 0, 40, TotalKind::About, 0}, false, 3725, "10 / 約 40 件（失敗 1・対象外 3）", "", "経過 0:05 ／ 残り 約 1:02:05", true, 250},
      // A count that found fewer than were taken (folders emptied before it came) never
      // shows more done than in all.
      {{50, 0, 0, 0, 40, TotalKind::Exact, 0}, true, {}, "50 / 50 件", "複製したデータ 0 バイト", "経過 0:05 ／ 残り 計算中", true, 1000},
      {{1, 0, 0, 1536, 4, TotalKind::Exact, 0}, true, {}, "1 / 4 件", "複製したデータ 1.5 KB", "経過 0:05 ／ 残り 計算中", true, 250},
      {{0, 0, 0, 0, 0, TotalKind::Exact, 0}, true, {}, "0 / 0 件", "複製したデータ 0 バイト", "経過 0:05 ／ 残り 計算中", true, 1000},
      // A copy whose data was counted goes by its bytes: its files get their names in
      // batches, once their data is written and flushed.
      {{2, 0, 0, 3u << 20, 8, TotalKind::Exact, 12u << 20}, true, 30, "2 / 8 件", "複製したデータ 3.0 MB / 12.0 MB", "経過 0:05 ／ 残り 約 0:30", true, 250},
      {{0, 0, 0, 6u << 20, 8, TotalKind::Exact, 12u << 20}, true, {}, "0 / 8 件", "複製したデータ 6.0 MB / 12.0 MB", "経過 0:05 ／ 残り 計算中", true, 500},
      // A move's bar goes by files, whatever bytes were counted.
      {{2, 0, 0, 0, 8, TotalKind::Exact, 12u << 20}, false, {}, "2 / 8 件", "", "経過 0:05 ／ 残り 計算中", true, 250},
  };
  for (const auto& c : cases) {
    const ProgressShown shown = ProgressTextsFor(c.counts, c.copying, 5.2, c.left);
    EXPECT_EQ(shown.files, c.files);
    EXPECT_EQ(shown.bytes, c.bytes);
    EXPECT_EQ(shown.time, c.time);
    EXPECT_EQ(shown.barKnown, c.barKnown) << c.files;
    EXPECT_EQ(shown.permille, c.permille) << c.files;
  }
  // The unit is chosen with the rounding in mind: 1048575 bytes is one byte short of 1 MB and
  // would round to 1024.0 KB, so it must be shown as 1.0 MB.
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {0, "0 バイト"}, {1023, "1,023 バイト"}, {1024, "1.0 KB"}, {1048575, "1.0 MB"},
      {5ull << 30, "5.0 GB"}, {(3ull << 40) / 2, "1.5 TB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(ByteText(bytes), text) << bytes;
  // Seconds are rounded before they are split into minutes and hours, so 59.6 becomes 1:00 and
  // never 0:60. A negative duration is shown as zero.
  const std::pair<double, const char*> durations[] = {{0, "0:00"}, {59.4, "0:59"}, {59.6, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {-3, "0:00"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(DurationText(seconds), text) << seconds;
}

TEST(ProgressTexts, TimeLeftComesOnceItCanBeToldAndFollowsThePaceSmoothly) {
  TimeLeftEstimate estimate;
  estimate.Start(100.0);
  // Nothing to tell without a total, in the first seconds, or before a first part is done.
  EXPECT_EQ(estimate.Update(101.0, 50, 1000), std::nullopt);
  // This and the next two looks come five seconds in, so time is not what holds the answer back:
  // first the total is 0, then 5 of 1000 is too small a part, then nothing is done at all.
  EXPECT_EQ(estimate.Update(105.0, 500, 0), std::nullopt);
  EXPECT_EQ(estimate.Update(105.0, 5, 1000), std::nullopt);
  EXPECT_EQ(estimate.Update(105.0, 0, 1000), std::nullopt);
  // 100 files a second from the start: the rest at that pace.
  estimate.Start(0.0);
  std::optional<double> left = estimate.Update(2.0, 200, 10000);
  ASSERT_TRUE(left);
  // 200 files in 2 seconds is 100 a second, and the 9800 left take 98 seconds. One second and 100
  // files later it is 9700 / 100, or 97.
  EXPECT_DOUBLE_EQ(*left, 98.0);
  left = estimate.Update(3.0, 300, 10000);
  ASSERT_TRUE(left);
  EXPECT_NEAR(*left, 97.0, 1e-9);
  // The pace halves: the figure moves towards the new pace a little at each look, never
  // past it, and reaches it in time.
  std::uint64_t taken = 300;
  double previous = *left;
  for (int second = 4; second <= 60; ++second) {
    taken += 50;
    left = estimate.Update(static_cast<double>(second), taken, 10000);
    ASSERT_TRUE(left);
    // At second 4, 350 files are taken, so the new pace would give 9650 / 50 = 193 seconds. The
    // estimate was 97 and must land above that without passing 193.
    const double atNewPace = static_cast<double>(10000 - taken) / 50.0;
    EXPECT_LE(*left, atNewPace + 1e-9) << second;
    // Only the first slower look is certain to raise the figure. Later the remaining work shrinks
    // while the pace settles, so the time left may fall again.
    if (second == 4) {
      EXPECT_GT(*left, previous) << "the first look at a slower pace adds time";
    }
    previous = *left;
  }
  EXPECT_NEAR(estimate.Rate(), 50.0, 0.5);
  // Nothing moves for a long while: the pace falls and the time left grows.
  const std::optional<double> stalled = estimate.Update(120.0, taken, 10000);
  ASSERT_TRUE(stalled);
  EXPECT_GT(*stalled, previous);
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
    ASSERT_NE(view.previews[0].files, nullptr);
    EXPECT_EQ(view.previews[0].files->Row(0).to.rfind(tree.Path("dest"), 0), 0u) << view.previews[0].files->Row(0).to;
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
  // With no run to undo, the model tells and does not ask; no answer is prepared here, so a
  // question would fail the test.
  EXPECT_EQ(view.told[0].text, NothingToUndoText());
  model.Start();
  FinishRun(model, view);
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
  // Declining must change nothing and leave the run undoable, since the second UndoLast below
  // works on the same run and adds only the second notice.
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

// 直前の抽出を元に戻す takes the newest run of the window's own settings file: a newer run of
// another settings file beside it, and a journal left empty by a run killed as it began,
// are passed over.
TEST(MainModel, UndoOfTheNewestRunTakesThisSettingsFilesRun) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
  const std::string other = "zelmor-journal 2\nstarted\t2099-06-01T12:00:00.000000Z\nprocess\t1\nsettingsfile\tcard.ini\nend\n";
  tree.File("Zelmor.journal/2099-06-01T120000.000000Z.journal", other);
  tree.File("Zelmor.journal/2999-01-01T000000.000000Z.journal", "");
  view.answers = {true};
  model.UndoLast();
  ASSERT_EQ(view.asked.size(), 1u);
  EXPECT_EQ(view.asked[0].text.find("2099"), std::string::npos) << view.asked[0].text;
  EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(tree.Read("Zelmor.journal/2099-06-01T120000.000000Z.journal"), other);
}

// A window stopped between the end of a run and the save of its next serial (the journal
// ended, the settings file's new text not yet renamed over it): the next start goes on
// after the serials the run gave, and the unfinished save goes.
TEST(MainModel, AtItsStartTheWindowGoesOnAfterARunWhoseSerialWasNotStored) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  const std::string before = Ini(tree, "swDate1=0\r\nPartition=0\r\n");
  tree.File("Zelmor.ini", before);
  {
    ValuesView view;
    MainModel model(view, nullptr, tree.root());
    model.Start();
    FinishRun(model, view);
    ASSERT_EQ(view.values.nextSerial, "2");
  }
  ASSERT_EQ(tree.Files("Zelmor.journal").size(), 1u);
  const std::string journal = "Zelmor.journal/" + tree.Files("Zelmor.journal")[0];
  std::string text = tree.Read(journal);
  const auto mark = text.find("\nserialstored\t");
  ASSERT_NE(mark, std::string::npos) << text;
  text.resize(mark + 1);
  tree.File(journal, text);
  tree.File("Zelmor.ini", before);
  tree.File("Zelmor.ini.saving-Q1w2E3.tmp", "[Parameter]\r\nnInit=2\r\n");

  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  EXPECT_EQ(view.values.nextSerial, "0");
  model.NoticeCutRuns();
  EXPECT_TRUE(view.asked.empty());
  EXPECT_EQ(view.values.nextSerial, "2");
  EXPECT_EQ(Stored(tree).nInit, 2);
  EXPECT_FALSE(tree.Exists("Zelmor.ini.saving-Q1w2E3.tmp"));
  EXPECT_NE(tree.Read(journal).find("\nserialstored\t"), std::string::npos);
  tree.File("src/c.jpg");
  model.Start();
  FinishRun(model, view);
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg", "IMG000002.jpg"}));
}

// A start whose journal cannot be made says why and asks: no starts nothing, and only a
// yes runs, without a journal.
TEST(MainModel, ARunThatCannotBeJournaledRunsOnlyWhenTheUserSaysSo) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
  tree.File("Zelmor.journal", "not a folder");
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  view.answers = {false};
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.asked.size(), 1u);
  EXPECT_EQ(view.asked[0].name, "NoJournal");
  EXPECT_EQ(view.asked[0].title, NoJournalTitle());
  EXPECT_NE(view.asked[0].text.find(tree.Path("Zelmor.journal")), std::string::npos) << view.asked[0].text;
  EXPECT_NE(view.asked[0].text.find("元に戻せません"), std::string::npos) << view.asked[0].text;
  EXPECT_EQ(view.asked[0].yes, kNoJournalRunButton);
  EXPECT_TRUE(view.asked[0].noIsDefault);
  EXPECT_TRUE(view.told.empty());
  EXPECT_TRUE(view.reports.empty() && view.shortReports.empty());
  EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(view.values.nextSerial, "0");

  view.answers = {true};
  model.Start();
  FinishRun(model, view);
  EXPECT_EQ(view.asked.size(), 2u);
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_TRUE(view.reports[0].journal.empty());
  EXPECT_NE(view.reports[0].summary.find("元に戻せません"), std::string::npos) << view.reports[0].summary;
  EXPECT_EQ(tree.Read("Zelmor.journal"), "not a folder");
  // The next start asks again.
  tree.File("src/b.jpg");
  view.answers = {false};
  model.Start();
  FinishRun(model, view);
  EXPECT_EQ(view.asked.size(), 3u);
  EXPECT_EQ(tree.Files("src"), std::vector<std::string>{"b.jpg"});
}

TEST(MainModel, ASettingsFileThatCannotBeSavedIsSaidWithTheSerialItLoses) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  // A folder stands where the settings file belongs, so it can be neither read nor written. That
  // is why the test fills in the form by hand.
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
  // One photo was taken from serial 0, so 1 is the number that would be lost, and the notice has
  // to state it for the user to enter again.
  EXPECT_NE(view.told[0].text.find("初期値 1"), std::string::npos) << view.told[0].text;
  model.Close();
  // Closing tries to save once more and reports the failure again, which makes the second notice.
  EXPECT_EQ(view.told.size(), 2u);
}

// Windows open on one settings file at once: a run's next serial is stored after the one
// another window stored meanwhile, by as many as the run gave, and a window that closes
// without a run keeps the serial another stored; neither writes its own over it.
TEST(MainModel, AWindowGoesOnFromTheSerialAnotherStoredMeanwhile) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nExtMode=1\r\nnInit=7\r\n"));
  ValuesView first, second, third;
  MainModel one(first, nullptr, tree.root());
  MainModel two(second, nullptr, tree.root());
  MainModel three(third, nullptr, tree.root());
  one.Start();
  FinishRun(one, first);
  EXPECT_EQ(Stored(tree).nInit, 9);
  // The second window read 7 and copies three files: its serials go on after 9.
  tree.File("src/c.jpg");
  two.Start();
  FinishRun(two, second);
  EXPECT_EQ(Stored(tree).nInit, 12);
  EXPECT_EQ(second.values.nextSerial, "12");
  // The third read 7 too, and closes without a run.
  three.Close();
  EXPECT_EQ(Stored(tree).nInit, 12);
  one.Close();
  two.Close();
  EXPECT_EQ(Stored(tree).nInit, 12);
}

TEST(WindowTexts, CountsAreWrittenWithThousandsMarked) {
  EXPECT_EQ(Thousands(0), "0");
  EXPECT_EQ(Thousands(999), "999");
  EXPECT_EQ(Thousands(1234), "1,234");
  EXPECT_EQ(Thousands(1234567), "1,234,567");
  // The largest 64-bit unsigned value, which would go wrong if the number passed through a signed
  // type on its way to text.
  EXPECT_EQ(Thousands(18446744073709551615u), "18,446,744,073,709,551,615");
}

// TZ=Europe/Berlin, as the tests run.
TEST(WindowTexts, AJournalsStartIsShownInLocalTime) {
  // Berlin is one hour ahead of UTC in winter and two in summer, so 23:30:05 on 1 July becomes
  // 01:30:05 the next day. Fractions of a second are dropped, and a text not in the expected form
  // comes back unchanged.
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
  // Several values are wrong at once, so each refusal has to pick out and quote the one its result
  // stands for.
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
      {PrepareResult::SerialOrderInvalid, "連番の順序"},
      {PrepareResult::FolderLayoutInvalid, "フォルダ分け"},
  };
  for (const auto& c : cases) {
    const std::string text = RefusalText(c.result, texts);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("抽出は開始していません。"), std::string::npos) << text;
  }
  EXPECT_EQ(RefusalText(PrepareResult::Ready, texts), "");
  // A path holding a placeholder is shown as it is.
  texts.destination = "/x%2y";
  // The texts are put together with numbered placeholders, and the path contains something that
  // looks like one. Filling in must not search text that has already been inserted.
  EXPECT_NE(RefusalText(PrepareResult::DestinationNotFolder, texts).find("「/x%2y」"), std::string::npos);
}

TEST(MainModel, ThePreviewCountsThePhotosTheDestinationHolds) {
  test::TempTree tree;
  tree.File("src/a.jpg", "photo A");
  tree.File("src/b.jpg", "photo B");
  tree.File("dest/old/x.jpg", "photo A");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nConfirmRun=1\r\nSkipIdentical=1\r\n"));
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  EXPECT_TRUE(view.values.skipIdentical);
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.previews.size(), 1u);
  const PreviewTexts& p = view.previews[0];
  EXPECT_NE(p.counts.find("対象 1 件 ／ 移動 1 件"), std::string::npos) << p.counts;
  EXPECT_NE(p.counts.find("抽出先に既にある 1 件"), std::string::npos) << p.counts;
  EXPECT_NE(p.left.find("抽出先に既にあるファイル: 1 件"), std::string::npos) << p.left;
  // The list: a.jpg stays for its twin, b.jpg goes.
  ASSERT_NE(p.files, nullptr);
  std::map<std::string, FileFate> fates;
  for (std::size_t i = 0; i < p.files->Size(); ++i) fates[p.files->Row(i).path] = p.files->Row(i).fate;
  EXPECT_EQ(fates[tree.Path("src/a.jpg")], FileFate::AlreadyThere);
  EXPECT_EQ(fates[tree.Path("src/b.jpg")], FileFate::Taken);
  // Declined: nothing moved.
  EXPECT_EQ(tree.Files("src"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST(MainModel, FilesThatCouldNotBeComparedAreCountedAndListed) {
  // Two files of the destination and one source cannot be read: the report says how many
  // could not be read and lists each, once, with its reason; every source is gathered.
  test::TempTree tree;
  tree.File("dest/000001/old1.jpg", "photo A");
  tree.File("dest/000001/old2.jpg", "photo B");
  tree.File("src/a.jpg", "photo A");
  tree.File("src/b.jpg", "photo B");
  tree.File("src/c.jpg", "photo C");
  tree.File("dest/000001/old3.jpg", "photo C");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nSkipIdentical=1\r\nExtMode=1\r\n"));
  ValuesView view;
  test::UnreadableFileSystem fs;
  fs.unreadable = {"old1.jpg", "old2.jpg", "c.jpg"};
  fs.error = EIO;
  MainModel model(view, &fs, tree.root());
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.reports.size(), 1u);
  const ReportTexts& r = view.reports[0];
  EXPECT_NE(r.summary.find("読めないファイルが 3 件あり、それと比べられなかったファイルは通常どおり扱いました（下の一覧）"),
            std::string::npos)
      << r.summary;
  const std::string reason = "\t入出力エラーが起きました";
  // One line each, the destination's files in the order its walk met them.
  std::multiset<std::string> lines;
  for (std::size_t at = 0; at <= r.notCompared.size();) {
    const std::size_t end = std::min(r.notCompared.find('\n', at), r.notCompared.size());
    lines.insert(r.notCompared.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(lines, (std::multiset<std::string>{tree.Path("dest/000001/old1.jpg") + reason,
                                               tree.Path("dest/000001/old2.jpg") + reason, tree.Path("src/c.jpg") + reason}))
      << r.notCompared;
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"000001/old1.jpg", "000001/old2.jpg", "000001/old3.jpg",
                                                          "IMG000000.jpg", "IMG000001.jpg", "IMG000002.jpg"}));
}

TEST(MainModel, CopyThenDeleteIsNamedAsSuchInThePreviewAndTheReport) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/sub/b.jpg");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nConfirmRun=1\r\nExtMode=2\r\n"));
  tree.Folder("dest");
  ValuesView view;
  MainModel model(view, nullptr, tree.root());
  model.Start();
  FinishRun(model, view);
  ASSERT_EQ(view.previews.size(), 1u);
  EXPECT_NE(view.previews[0].counts.find("対象 2 件 ／ 移動 0 件 ／ 複製 0 件 ／ 複製+削除 2 件 ／ 名前の変更 0 件"),
            std::string::npos)
      << view.previews[0].counts;
  // The report of such a run, as the window shows it when it needs one.
  RunEnd end;
  end.settings.ExtMode = 2;
  end.outcome.taken = 3;
  end.outcome.copiedAndDeleted = 2;
  end.outcome.copied = 1;  // its source could not go
  EXPECT_EQ(ReportCounts(end).rfind("対象 3 件 ／ 移動 0 件 ／ 複製 1 件 ／ 複製+削除 2 件 ／ 名前の変更 0 件 ／ 失敗 0 件", 0), 0u)
      << ReportCounts(end);
}

TEST(WindowTexts, AStoppedRunSaysHowManyFilesItDidNotReach) {
  RunEnd end;
  end.stopped = true;
  end.outcome.taken = 156;
  end.outcome.moved = 156;
  end.outcome.notReached = 144;
  EXPECT_EQ(ReportLeft(end), "中断のため手を付けなかったファイル: 144 件");
  EXPECT_NE(ReportSummary(end).find("中断のため 144 件のファイルには手を付けず、元の場所に残しています。"), std::string::npos)
      << ReportSummary(end);
}

TEST(WindowTexts, ThePreviewAndTheReportNameTheOrderAndTheDateFolders) {
  RunEnd end;
  end.texts.destination = "/photos";
  end.outcome.taken = 3;
  end.nextSerial = 3;
  // Walk order into numbered folders, as every run before: nothing more is said.
  EXPECT_EQ(OrderAndLayoutText(end.settings), "");
  EXPECT_EQ(PreviewWhere(end, {}).find("連番の順序"), std::string::npos);
  const struct {
    std::int32_t order, layout, partition, moveFile;
    std::vector<std::string> says, saysNot;
  } cases[] = {
      // A file without a capture date goes by the earlier of its creation and modification
      // times, and the texts say so.
      {1, 0, 100, 1, {"連番の順序: 撮影順（撮影日時、なければ作成日時と更新日時の早いほうの順）", "番号付きフォルダ: 000000 〜 000000"},
       {"フォルダ分け"}},
      {0, 1, 0, 1, {"フォルダ分け: 年/月（撮影日時、なければ作成日時と更新日時の早いほうのフォルダへ", "「日付なし」"},
       {"連番の順序", "番号付きフォルダ", "件ずつ"}},
      {1, 2, 50, 1, {"連番の順序: 撮影順", "フォルダ分け: 年/月/日", "各日付フォルダを 50 件ずつ"}, {"番号付きフォルダ:"}},
      {0, 3, 0, 1, {"フォルダ分け: 年-月-日"}, {"連番の順序"}},
      // Renaming in place keeps each file in its folder: only the order is said.
      {1, 3, 0, 0, {"ファイルのある場所で名前を変更", "連番の順序: 撮影順"}, {"フォルダ分け"}},
  };
  for (const auto& c : cases) {
    end.settings.SerialOrder = c.order;
    end.settings.FolderLayout = c.layout;
    end.settings.Partition = c.partition;
    end.settings.MoveFile = c.moveFile;
    const std::string where = PreviewWhere(end, {});
    const std::string counts = ReportCounts(end);
    for (const std::string& text : c.says) {
      EXPECT_NE(where.find(text), std::string::npos) << where;
      if (text.find("番号付き") == std::string::npos && text.find("名前を変更") == std::string::npos) {
        EXPECT_NE(counts.find(text), std::string::npos) << counts;
      }
    }
    for (const std::string& text : c.saysNot) EXPECT_EQ(where.find(text), std::string::npos) << where;
  }
}

TEST(WindowTexts, ThePreviewAndTheReportSayCompanionsAndAGroupThatStayed) {
  RunEnd end;
  end.texts.destination = "/d";
  end.settings.Partition = 0;
  end.outcome.taken = 4;
  end.outcome.moved = 4;
  EXPECT_EQ(PreviewWhere(end, {}).find("RAW"), std::string::npos);
  EXPECT_EQ(ReportCounts(end).find("RAW"), std::string::npos);
  end.settings.KeepCompanions = 1;
  end.outcome.companions = 2;
  for (const std::string& text : {PreviewWhere(end, {}), ReportCounts(end), PreviewCounts(end)}) {
    // The loop goes through three texts, and building the first one again tells which it is on.
    // That one says in words that companions go along, while the two counts must give the number
    // 2.
    EXPECT_NE(text.find(text == PreviewWhere(end, {}) ? "RAW・付属ファイルも一緒に" : "RAW・付属ファイル 2 件"),
              std::string::npos)
        << text;
  }
  // The member that failed gives its reason; the others say they stayed with it.
  end.outcome.failures = {{"/s/IMG_1.xmp", "move", EACCES},
                          {"/s/IMG_1.JPG", std::string(kLeftWithGroup) + "IMG_1.xmp", EACCES}};
  // The second member of a failure is either an operation or kLeftWithGroup followed by the file
  // that caused it. In the second form the report takes the file name out and puts it into the
  // sentence, between tabs after the path.
  const std::string failures = ReportFailures(end);
  EXPECT_NE(failures.find("/s/IMG_1.JPG\t同じ組の IMG_1.xmp を扱えなかったため、一緒に残しました\t"), std::string::npos)
      << failures;
}

}  // namespace

namespace {

// The sizes the user gives 抽出の確認 and 抽出結果 are kept in the settings file, and the
// windows open at them again, in the next session too; a file that never had them writes
// none.
TEST(MainModel, TheListWindowsOpenAtTheSizeTheyWereGiven) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  tree.File("Zelmor.ini", Ini(tree, "swDate1=0\r\nPartition=0\r\nConfirmRun=1\r\nExtMode=1\r\n"));
  {
    ValuesView view;
    view.runPreview = true;
    MainModel model(view, nullptr, tree.root());
    model.Start();
    FinishRun(model, view);
    FinishRun(model, view);
    ASSERT_EQ(view.previews.size(), 1u);
    EXPECT_EQ(view.previews[0].size.width, 0);
    ASSERT_EQ(view.shortReports.size(), 1u);
    EXPECT_EQ(view.shortReports[0].size.height, 0);
    model.Close();
    EXPECT_EQ(tree.Read("Zelmor.ini").find("Width"), std::string::npos);
  }
  {
    ValuesView view;
    MainModel model(view, nullptr, tree.root());
    model.KeepSize(ListWindow::Plan, WindowSize{900, 700});
    model.KeepSize(ListWindow::Report, WindowSize{1000, 800});
    model.Close();
  }
  EXPECT_NE(tree.Read("Zelmor.ini").find("PlanWidth=900\r\nPlanHeight=700\r\nReportWidth=1000\r\nReportHeight=800\r\n"),
            std::string::npos)
      << tree.Read("Zelmor.ini");
  tree.File("src/b.jpg");
  ValuesView view;
  view.runPreview = true;
  MainModel model(view, nullptr, tree.root());
  model.Start();
  FinishRun(model, view);
  FinishRun(model, view);
  ASSERT_EQ(view.previews.size(), 1u);
  EXPECT_EQ(view.previews[0].size.width, 900);
  EXPECT_EQ(view.previews[0].size.height, 700);
  ASSERT_EQ(view.shortReports.size(), 1u);
  EXPECT_EQ(view.shortReports[0].size.width, 1000);
  EXPECT_EQ(view.shortReports[0].size.height, 800);
}

}  // namespace
