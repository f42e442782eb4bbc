#pragma once

// How a window uses it: the main window implements MainView on its controls and owns one
// MainModel, made once its controls exist (the model reads the settings file and shows
// them through ShowValues and ShowEnabling while it is made). Then the window only passes
// the user's actions on:
//   a click on the extract or serial-name box  -> CheckMarksChanged()
//   the start button                           -> Start()
//   the progress window's stop button          -> RequestStop()
//   the options panel's undo button            -> UndoLast()
//   追加, 削除, ↑上, ↓下 of the folder list        -> AddFolder(), RemoveFolder(), MoveFolder(-1 / +1)
//   参照 beside the destination                 -> PickDestination()
//   folders dropped on the list / the destination -> DropOnFolderList(paths) / DropOnDestination(paths)
//   the report's undo button                   -> UndoWithQuestion(report.journal); true: disable the button
//   once the window is shown                   -> NoticeCutRuns()
//   the progress window's timer, while shown   -> ProgressNow(), whose texts it shows
//   closing (the quit button, the close box)   -> Close(), then the window closes
// and shows what the model hands it: values, enabled states, boxes, the report, the
// preview. The worker's hand-offs reach the window thread through MainView::Post. The
// folder list and the progress window are served through RunView, as for any run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/fs/NativeFileSystem.h"
#include "model/FileList.h"
#include "settings/FormValues.h"
#include "model/MainRules.h"
#include "model/ProgressTexts.h"
#include "model/RunsAtStart.h"
#include "run/FixedListRunView.h"
#include "run/HandOff.h"
#include "run/RunView.h"
#include "run/SearchControl.h"

namespace zelmor {

// A box with a text and one button (OK).
struct Notice {
  enum class Kind { Information, Warning };
  Kind kind = Kind::Information;
  std::string name;     // what the box is, for a window that names its boxes ("UndoResult"); may be empty
  std::string title;
  std::string text;
  std::string details;  // a long list to show on demand; empty: none
};

// A box that asks; true when the user takes `yes`. Empty button texts: the system's yes
// and no. `noIsDefault`: Enter answers no.
struct Question {
  std::string name;
  std::string title;
  std::string text;
  std::string yes;
  std::string no;
  bool noIsDefault = false;
  bool warning = false;  // a warning's look rather than a question's
};

// The size a window of a list of files opens at: the one the user last gave it (in the
// toolkit's own measure, see Settings::PlanWidth), or 0 × 0: its own.
struct WindowSize {
  int width = 0;
  int height = 0;
};
enum class ListWindow { Plan, Report };

// 抽出結果, whole: non-modal; its undo button undoes the run of `journal`.
struct ReportTexts {
  std::string summary;
  std::string counts;
  std::string left;
  std::string failures;  // shown only when not empty
  std::string fellBack;  // shown only when not empty
  std::string unreadable;  // shown only when not empty
  std::string notCompared;   // shown only when not empty
  std::string journal;   // empty: the run cannot be undone, the undo button is disabled
  std::shared_ptr<FileList> files;  // every file the run came to
  WindowSize size{};  // the size it was last given
};

// 抽出結果 of a run that needs no more than a word: one line; non-modal; its undo button
// undoes the run of `journal` (disabled when empty).
struct ShortReportTexts {
  std::string line;
  std::string journal;
  std::shared_ptr<FileList> files;  // every file the run came to
  WindowSize size{};  // the size it was last given
};

// 抽出の確認, whole: modal; 実行 starts exactly the run shown.
struct PreviewTexts {
  std::string counts;
  std::string where;
  std::string left;
  std::shared_ptr<FileList> files;  // every file the run would come to
  WindowSize size{};  // the size it was last given
};

ReportTexts ReportTextsFor(const RunEnd& end);
ShortReportTexts ShortReportTextsFor(const RunEnd& end, double seconds);
PreviewTexts PreviewTextsFor(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps);

// What the model needs of the main window, beyond what a run needs (RunView: the folder
// list read live, the progress window, the next serial, the start button). RunEnded is
// the model's: the window is told through ShowReport.
class MainView : public RunView {
 public:
  // Every control's value now.
  virtual FormValues Values() const = 0;
  // Sets every control, the folder list replaced.
  virtual void ShowValues(const FormValues& values) = 0;
  virtual void ShowEnabling(const ControlStates& states) = 0;
  // Modal boxes over the window (or over the report while that is the active window).
  virtual void Tell(const Notice& notice) = 0;
  virtual bool Ask(const Question& question) = 0;
  // Shows 抽出結果, replacing one still open: whole, or as one line.
  virtual void ShowReport(const ReportTexts& report) = 0;
  virtual void ShowShortReport(const ShortReportTexts& report) = 0;
  // The run of `journal` was undone: the report of it, if one is open, reads `summary` in
  // place of what it said of the run, and its undo button is disabled.
  virtual void ShowReportUndone(const std::string& journal, const std::string& summary) = 0;
  // Shows 抽出の確認 and waits; true: 実行.
  virtual bool ShowPreview(const PreviewTexts& preview) = 0;
  // The folder list's selected entry, or -1.
  virtual int SelectedFolder() const = 0;
  // Shows the folder list replaced by `folders`, with the entry `selected` selected (-1: none).
  virtual void ShowFolders(const std::vector<FolderEntry>& folders, int selected) = 0;
  virtual void ShowDestination(const std::string& destination) = 0;
  // The system's folder picker with `title`, opened at `start` (empty: where the system
  // chooses); the folder chosen, or an empty text when none was.
  virtual std::string PickFolder(const std::string& title, const std::string& start) = 0;
  // Carries `action` out on the window thread, later, from its event loop. Called from
  // any thread.
  virtual void Post(std::function<void()> action) = 0;

  void RunEnded(const RunEnd&) final {}
};

class MainModel final : public RunView, private RunsAtStart {
 public:
  // Loads Zelmor.ini from `settingsFolder` (the start folder when empty) and shows it.
  // Runs act through `fs`, the real file system when null.
  MainModel(MainView& view, fs::FileSystem* fs = nullptr, const std::string& settingsFolder = {});
  ~MainModel() override;
  MainModel(const MainModel&) = delete;
  MainModel& operator=(const MainModel&) = delete;

  // The enabling rules, after a click on the extract or serial-name box.
  void CheckMarksChanged();
  // The start button: a run of the values now, or first its preview when they ask for
  // one. A refused start is said in a box and starts nothing.
  void Start();
  void RequestStop() { control_->RequestStop(); }
  // The folder list's commands: a folder picked and added unless it is listed already;
  // the selected entry removed, or moved one place up (-1) or down (+1) with its check
  // mark, staying selected.
  void AddFolder();
  void RemoveFolder();
  void MoveFolder(int step);
  // The destination picked with the folder picker.
  void PickDestination();
  // Every dropped folder is added to the list, in the order of the drop; files are passed over.
  void DropOnFolderList(const std::vector<std::string>& paths);
  // The first dropped item becomes the destination when it is a folder.
  void DropOnDestination(const std::vector<std::string>& paths);
  // The newest run that has not been undone, after a question; a box says what was done.
  void UndoLast();
  // Asks, then undoes the run of `journal` and says what was restored and left. Returns
  // whether the undo was made.
  bool UndoWithQuestion(const std::string& journal);
  // Says each run of these settings that was cut short and is neither undone nor kept,
  // and offers to undo or keep it; the next serial goes on after it either way.
  void NoticeCutRuns();
  // The user left 抽出の確認 or 抽出結果 at `size`: it opens so again, also after the
  // settings are saved.
  void KeepSize(ListWindow window, WindowSize size);
  // Saves the settings file; a failure is said in a box. False when it failed.
  bool SaveSettingsOrSay();
  // The window closes: the run stops after the file in hand, its end reaches the values,
  // and the settings are saved.
  void Close();

  // What the progress window shows of the run now (or of the last one, once it ended).
  ProgressShown ProgressNow();
  // The same at `now`, seconds on the model's clock (SecondsNow).
  ProgressShown ProgressAt(double now);
  static double SecondsNow();

  SearchControl& Control() { return *control_; }
  const std::string& SettingsPath() const { return settingsPath_; }

  // RunView: the window's, except the end of a run.
  int FolderCount() const override { return view_.FolderCount(); }
  bool FolderChecked(int index) const override { return view_.FolderChecked(index); }
  std::string FolderText(int index) const override { return view_.FolderText(index); }
  void SetStatusText(const std::string& text) override { view_.SetStatusText(text); }
  void SetFolderText(const std::string& text) override { view_.SetFolderText(text); }
  void SetInitialValue(const std::string& text) override { view_.SetInitialValue(text); }
  void EnableStart() override { view_.EnableStart(); }
  void HideProgress() override { view_.HideProgress(); }
  void RunEnded(const RunEnd& end) override;
  void ShowProgress() override;
  void DisableStart() override { view_.DisableStart(); }

 private:
  // Plans the run the values ask for through the planning layer; its end opens the preview.
  void PlanFirst(const FormValues& values);
  void ShowPreview(const RunEnd& planned);
  void SayRefusal(PrepareResult result, const FormValues& values);
  // Starts the real run of `values`, shown through `view` (the model when null); a start
  // refused for want of a journal asks whether to run without one.
  void StartRun(const FormValues& values, RunView* view);
  bool UndoAndSay(const std::string& journal);
  // RunsAtStart: the numbering goes on in the next-serial field and the settings file; a
  // run cut short is asked about, undone or kept, and what was done is said.
  std::int32_t StoredSerial() override;
  bool StoreSerialAfter(const CutRun& run, bool ended) override;
  void MarkFailed(const CutRun&, int) override {}
  CutRunChoice Decide(const CutRun& run) override;
  void Undo(const CutRun& run) override { UndoAndSay(run.journal); }
  void Kept(const CutRun& run, int error) override;
  // Saves the settings, and marks the journal of the run whose next serial they hold.
  void SaveSerialOf(const std::string& journal);

  MainView& view_;
  fs::NativeFileSystem nativeFs_;
  fs::FileSystem& fs_;
  Settings settings_;
  std::atomic<std::int32_t> runState_{0};
  HandOff handOff_;
  std::unique_ptr<SearchControl> control_;
  std::string settingsPath_;
  bool closing_ = false;
  std::string serialToStore_;  // the journal of a run that ended as the window closed
  std::int32_t serialWhenRead_ = 0;  // the next serial the settings file held when last read or saved here
  // A run shown before it is made: the values as they were asked, the plan, and the view
  // of the planned run and then of the real one (each lives until its run is released).
  std::unique_ptr<FormValues> asked_;
  std::unique_ptr<fs::PlanFileSystem> plan_;
  std::unique_ptr<FixedListRunView> askedView_;
  // The run shown in the progress window: when it began, whether it copies, how long it
  // still needs.
  double runStart_ = 0;
  bool copying_ = false;
  TimeLeftEstimate estimate_;
};

// Starts a run of `values` through `control`: the settings taken from them, the texts and
// the folders. As SearchControl::StartCommand, which it calls.
PrepareResult StartCommand(SearchControl& control, const FormValues& values, fs::FileSystem* fs = nullptr,
                           RunView* view = nullptr);

}  // namespace zelmor
