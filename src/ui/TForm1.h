#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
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

#include "model/FormValues.h"
#include "model/MainModel.h"
#include "settings/WindowFields.h"
#include "ui/DestinationEdit.h"
#include "ui/FolderListBox.h"
#include "ui/RunReport.h"

namespace zelmor {

class TForm2;

// The main window: every option of a run, the source folder list, start and quit. It
// shows the main window's model and passes the user's actions to it; the controls hold
// the values the model reads when a run starts and when the window closes.
class TForm1 : public QWidget, public WindowFields, public MainView {
  Q_OBJECT

 public:
  // Loads Zelmor.ini from `settingsFolder`, or from the current directory when it is
  // empty, while it is built. Runs act through `fs`, the real file system unless a test
  // passes another.
  explicit TForm1(QWidget* parent = nullptr, fs::FileSystem* fs = nullptr, const std::string& settingsFolder = {});
  ~TForm1() override;

  // The progress window; its 中断 asks this window's run control to stop.
  void SetProgressWindow(TForm2* form2);
  SearchControl& Control() { return model_->Control(); }
  const std::string& SettingsPath() const { return model_->SettingsPath(); }
  // The report of the last run that needed one, while it is open.
  RunReport* Report() const { return report_; }

  // The folder browser; returns the chosen folder or an empty text when cancelled.
  // Tests put a stand-in here.
  std::function<QString(const QString& title, const QString& start)> pickFolder;

  // WindowFields: the controls by their names, for the folder list's commands and tests.
  bool IsChecked(CheckBox box) const override;
  void SetChecked(CheckBox box, bool checked) override;
  std::string Text(EditField field) const override;
  void SetText(EditField field, const std::string& text) override;
  bool IsModeSelected(int mode) const override;
  void SelectMode(int mode) override;
  bool IsDateSourceSelected(int source) const override;
  void SelectDateSource(int source) override;
  int Chosen(Choice choice) const override;
  void Choose(Choice choice, int entry) override;
  int FolderCount() const override;
  std::string FolderText(int index) const override;
  bool FolderChecked(int index) const override;
  void AppendFolder(const std::string& text, bool checked) override;

  // MainView
  FormValues Values() const override;
  void ShowValues(const FormValues& values) override;
  void ShowEnabling(const ControlStates& states) override;
  void Tell(const Notice& notice) override;
  bool Ask(const Question& question) override;
  void ShowReport(const ReportTexts& report) override;
  void ShowShortReport(const ShortReportTexts& report) override;
  void ShowReportUndone(const std::string& journal, const std::string& summary) override;
  bool ShowPreview(const PreviewTexts& preview) override;
  void Post(std::function<void()> action) override;
  void SetStatusText(const std::string& text) override;
  void SetFolderText(const std::string& text) override;
  void SetInitialValue(const std::string& text) override;
  void EnableStart() override;
  void HideProgress() override;
  void ShowProgress() override;
  void DisableStart() override;

  // Says each run of this window's settings that was cut short; called once the window
  // is shown.
  void NoticeCutRuns() { model_->NoticeCutRuns(); }
  // Saves the settings file; a failure is said in a box. False when it failed.
  bool SaveSettingsOrSay() { return model_->SaveSettingsOrSay(); }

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
  // The window a box belongs over: the report while it is the active window, else this.
  QWidget* BoxOwner();
  // Shows `report` in place of the one still open, its undo button wired to the model.
  void OpenReport(RunReport* report);
  QCheckBox* Box(CheckBox box) const;
  QLineEdit* Field(EditField field) const;

  QCheckBox* CB1;
  QCheckBox* CB2;
  QCheckBox* CB3;
  QCheckBox* CB4;
  QCheckBox* CB5;
  QCheckBox* CB7;
  QCheckBox* CB8;  // a photo's RAW, sidecars and sound memo go with it (KeepCompanions)
  QCheckBox* CB9;  // leave files the destination already holds (SkipIdentical)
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
  QLabel* Label13;
  QComboBox* ComboBox1;  // the order of serials (SerialOrder)
  QLabel* Label14;
  QComboBox* ComboBox2;  // the folders of the destination (FolderLayout)
  QComboBox* List(Choice choice) const;
  QButtonGroup* dateSourceGroup_;

  TForm2* form2_ = nullptr;
  QPointer<RunReport> report_;
  // Made last, once every control exists.
  std::unique_ptr<MainModel> model_;
};

}  // namespace zelmor
