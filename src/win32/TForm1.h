#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "model/MainModel.h"
#include "model/MainWindowControls.h"
#include "win32/TForm2.h"
#include "win32/TextWindow.h"
#include "win32/Window.h"

#include <shellapi.h>

namespace zelmor::win32 {

// The main window: every option of a run, the source folder list, start and quit. It
// shows what the model hands it and passes the user's actions on to the model.
class TForm1 : public Window, public MainView {
 public:
  // Loads Zelmor.ini from `settingsFolder` while it is built. Runs act through `fs`, the
  // real file system unless a test passes another.
  explicit TForm1(const std::string& settingsFolder, fs::FileSystem* fs = nullptr);
  ~TForm1() override;

  // The progress window; its 中断 asks this window's run control to stop.
  TForm2& Form2() { return *form2_; }
  SearchControl& Control() { return model_->Control(); }
  const std::string& SettingsPath() const { return model_->SettingsPath(); }
  // 抽出結果 of the last run that needed one, while it is open; else null.
  TextWindow* Report() const { return report_ != nullptr && report_->Handle() != nullptr ? report_.get() : nullptr; }
  // The model's words once the window is shown: runs cut short.
  void NoticeCutRuns() { model_->NoticeCutRuns(); }
  // Closing the window ends the message loop of the program.
  void QuitOnClose() { quitOnClose_ = true; }
  void Show();

  // The folder browser; returns the chosen folder, or an empty text when cancelled.
  // Tests put a stand-in here.
  // `start` is the folder it opens at (empty: the system's choice).
  std::function<std::string(const std::wstring& title, const std::string& start)> pickFolder;

  // RunView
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

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Makes every control of the main window's description, at its place.
  void BuildControls();
  // What the options of the panel do, shown when the pointer rests on them; the
  // destination's whole path.
  void AddToolTips();
  // The control made for an entry of the description (null for the panel, which is no
  // window of its own).
  HWND ControlHwnd(const ControlDescription& control) const;
  HWND ControlHwnd(std::string_view name) const;
  ControlValue Read(const ControlDescription& control) const;
  void Show(const ControlDescription& control, const ControlValue& value);
  // Shows or hides the options panel's controls.
  void ShowPanel(bool shown);
  void InstallDropTargets();
  void ServePosted();
  // A button of 抽出結果, either form, was pressed (IDCANCEL: it was closed).
  void ReportButton(int id);
  // Closes 抽出結果, keeping the size the user gave it.
  void CloseReport();
  // The owner of a box: the report while it is the active window, else this window.
  HWND BoxOwner() const;
  void OnCommand(int id, int code);
  void BtOptionClick();
  void FormClose();
  void AppendFolder(const std::string& text, bool checked);
  void SelectFolder(int index);
  void SetFolderChecked(int index, bool checked);
  void FitListColumn();
  static LRESULT CALLBACK DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  void Dropped(HWND target, HDROP drop);

  // The controls of the description, by its order; those the window itself drives.
  std::vector<HWND> controls_;
  HWND Edit2 = nullptr, Edit6 = nullptr, LB1 = nullptr, BtExec = nullptr, BtOption = nullptr;
  std::vector<HWND> panel_;     // the options panel's controls, captions and frames
  std::wstring destinationTip_;  // the tool tip's text while it shows

 private:
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TextWindow> report_;
  std::string reportJournal_;
  bool quitOnClose_ = false;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::unique_ptr<MainModel> model_;
};

}  // namespace zelmor::win32
