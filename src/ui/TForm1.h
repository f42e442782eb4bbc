#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/PlanFileSystem.h"
#include "run/FixedListRunView.h"
#include "run/HandOff.h"
#include "run/RunView.h"
#include "run/SearchControl.h"
#include "settings/FieldValues.h"
#include "settings/WindowFields.h"
#include "ui/DestinationEdit.h"
#include "ui/FolderListBox.h"
#include "ui/RunReport.h"

namespace zelmor {

class TForm2;

// The main window: every option of a run, the source folder list, start and quit. The
// controls are the working copy of the settings; the window reads them into the
// settings when a run starts and when it closes.
class TForm1 : public QWidget, public WindowFields, public RunView {
  Q_OBJECT

 public:
  // Loads Zelmor.ini from `settingsFolder`, or from the current directory when it is
  // empty, while it is built. Runs act through `fs`, the real file system unless a test
  // passes another.
  explicit TForm1(QWidget* parent = nullptr, fs::FileSystem* fs = nullptr, const std::string& settingsFolder = {});
  ~TForm1() override;

  // The progress window; its 中断 asks this window's run control to stop.
  void SetProgressWindow(TForm2* form2);
  SearchControl& Control() { return *control_; }
  const std::string& SettingsPath() const { return settingsPath_; }
  // The report of the last run that needed one, while it is open.
  RunReport* Report() const { return report_; }

  // The folder browser; returns the chosen folder or an empty text when cancelled.
  // Tests put a stand-in here.
  std::function<QString(const QString& title)> pickFolder;

  // WindowFields; the folder list readers serve the run as well.
  bool IsChecked(CheckBox box) const override;
  void SetChecked(CheckBox box, bool checked) override;
  std::string Text(EditField field) const override;
  void SetText(EditField field, const std::string& text) override;
  bool IsModeSelected(int mode) const override;
  void SelectMode(int mode) override;
  bool IsDateSourceSelected(int source) const override;
  void SelectDateSource(int source) override;
  int FolderCount() const override;
  std::string FolderText(int index) const override;
  bool FolderChecked(int index) const override;
  void AppendFolder(const std::string& text, bool checked) override;

  // RunView
  void SetStatusText(const std::string& text) override;
  void SetFolderText(const std::string& text) override;
  void SetInitialValue(const std::string& text) override;
  void EnableStart() override;
  void HideProgress() override;
  void RunEnded(const RunEnd& end) override;
  // Says each run of this window's settings that was cut short and is neither undone nor
  // kept, and offers to undo or keep it; the next serial goes on after it either way.
  // Called once the window is shown.
  void NoticeCutRuns();
  // Saves the settings file; a failure is said in a box. False when it failed.
  bool SaveSettingsOrSay();
  void ShowProgress() override;
  void DisableStart() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void CB1Click();
  void CB3Click();
  void BtOptionClick();
  void BtEndClick();
  void BtExecClick();
  void BtAddClick();
  void BtDelClick();
  void BtUpClick();
  void BtDownClick();
  void Button4Click();
  void BtUndoLastClick();

 private:
  void BuildControls();
  void ApplyStartButtonRule();
  // Plans the run the fields ask for through the planning layer; its end opens the preview.
  void PlanFirst();
  // 抽出の確認 of a planned run; 実行 starts exactly that run.
  void ShowPreview(const RunEnd& planned);
  void ShowRefusal(PrepareResult result, const WindowFields& fields);
  // Asks, then undoes the run of the journal at `path` and shows what was restored and
  // left. Returns whether the undo was made.
  bool UndoWithQuestion(const std::string& path);
  // Undoes the run of the journal at `path` and shows what was restored and left, over
  // `over`. Returns whether the undo was made.
  bool UndoAndSay(const std::string& path, QWidget* over);
  QCheckBox* Box(CheckBox box) const;
  QLineEdit* Field(EditField field) const;

  QCheckBox* CB1;
  QCheckBox* CB2;
  QCheckBox* CB3;
  QCheckBox* CB4;
  QCheckBox* CB5;
  QCheckBox* CB7;
  QGroupBox* GB1;
  QGroupBox* GB2;
  QGroupBox* GB3;
  QGroupBox* GB4;
  QGroupBox* GB5;
  QGroupBox* GB6;
  DestinationEdit* Edit2;
  QLineEdit* Edit1;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QLineEdit* Edit7;
  std::array<QLineEdit*, 6> dateEdits_{};  // Edit8 .. Edit13
  FolderListBox* LB1;
  QPushButton* Button4;
  QPushButton* BtAdd;
  QPushButton* BtDel;
  QPushButton* BtUp;
  QPushButton* BtDown;
  QPushButton* BtOption;
  QPushButton* BtExec;
  QPushButton* BtEnd;
  QWidget* Panel1;
  QCheckBox* CB6;
  QPushButton* BtUndoLast;
  QRadioButton* RB0;
  QRadioButton* RB1;
  QRadioButton* RB2;
  std::array<QRadioButton*, 3> ModeButtons{};
  QButtonGroup* modeGroup_;
  QGroupBox* GB7;
  QRadioButton* RB3;
  QRadioButton* RB4;
  std::array<QRadioButton*, 2> DateSourceButtons{};  // indexed by DateSource
  QButtonGroup* dateSourceGroup_;

  TForm2* form2_ = nullptr;
  QPointer<RunReport> report_;
  // A run shown before it is made: the fields as they were asked, the plan, and the view
  // of the planned run and then of the real one (each lives until its run is released).
  std::unique_ptr<FieldValues> asked_;
  std::unique_ptr<fs::PlanFileSystem> plan_;
  std::unique_ptr<FixedListRunView> askedView_;
  bool closing_ = false;
  Settings settings_;
  std::atomic<std::int32_t> runState_{0};
  fs::PosixFileSystem posixFs_;
  fs::FileSystem& fs_;
  HandOff handOff_;
  std::unique_ptr<SearchControl> control_;
  std::string settingsPath_;
};

}  // namespace zelmor
