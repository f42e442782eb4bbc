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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/FormValues.h"
#include "model/MainModel.h"
#include "model/MainWindowControls.h"
#include "ui/DestinationEdit.h"
#include "ui/FolderListBox.h"
#include "ui/RunReport.h"

namespace zelmor {

class TForm2;

// The main window: every option of a run, the source folder list, start and quit. It
// shows the main window's model and passes the user's actions to it; the controls hold
// the values the model reads when a run starts and when the window closes.
class TForm1 : public QWidget, public MainView {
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
  int SelectedFolder() const override;
  void ShowFolders(const std::vector<FolderEntry>& folders, int selected) override;
  void ShowDestination(const std::string& destination) override;
  std::string PickFolder(const std::string& title, const std::string& start) override;
  void Post(std::function<void()> action) override;
  int FolderCount() const override;
  std::string FolderText(int index) const override;
  bool FolderChecked(int index) const override;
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
  void BtOptionClick();

 private:
  // Makes every control of the main window's description, at its place.
  void BuildControls();
  void Connect();
  // The control made for an entry of the description.
  QWidget* Widget(const ControlDescription& control) const;
  ControlValue Read(const ControlDescription& control) const;
  void Show(const ControlDescription& control, const ControlValue& value);
  // The window a box belongs over: the report while it is the active window, else this.
  QWidget* BoxOwner();
  // Shows `report` in place of the one still open, its undo button wired to the model.
  void OpenReport(RunReport* report);

  // The controls of the description, by its order.
  std::vector<QWidget*> widgets_;
  // Those the window itself drives.
  DestinationEdit* Edit2 = nullptr;
  QLineEdit* Edit6 = nullptr;
  FolderListBox* LB1 = nullptr;
  QPushButton* BtExec = nullptr;
  QPushButton* BtOption = nullptr;
  QWidget* Panel1 = nullptr;

  TForm2* form2_ = nullptr;
  QPointer<RunReport> report_;
  // Made last, once every control exists.
  std::unique_ptr<MainModel> model_;
};

}  // namespace zelmor
