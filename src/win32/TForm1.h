#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "model/MainModel.h"
#include "settings/WindowFields.h"
#include "win32/TForm2.h"
#include "win32/TextWindow.h"
#include "win32/Window.h"

#include <shellapi.h>

namespace zelmor::win32 {

// The main window: every option of a run, the source folder list, start and quit. It
// shows what the model hands it and passes the user's actions on to the model.
class TForm1 : public Window, public WindowFields, public MainView {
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

  // WindowFields; the folder list readers serve the run as well.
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

  // RunView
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
  void Post(std::function<void()> action) override;

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void BuildControls();
  // A one-line field at its designed place, as tall as a line of the window's face needs.
  HWND AddField(DWORD style, int id, int x, int y, int w);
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
  void CB1Click();
  void CB3Click();
  void BtOptionClick();
  void BtExecClick();
  void BtAddClick();
  void BtDelClick();
  void BtUpClick();
  void BtDownClick();
  void Button4Click();
  void BtUndoLastClick();
  void FormClose();
  // The folder list's selected entry, or -1.
  int SelectedFolder() const;
  void SelectFolder(int index);
  void SetFolderChecked(int index, bool checked);
  void MoveSelectedFolder(int step);
  void FitListColumn();
  static LRESULT CALLBACK DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  void Dropped(HWND target, HDROP drop);
  HWND Box(CheckBox box) const;
  HWND Field(EditField field) const;
  HWND List(Choice choice) const;

 public:
  HWND CB1 = nullptr, CB2 = nullptr, CB3 = nullptr, CB4 = nullptr, CB5 = nullptr, CB6 = nullptr, CB7 = nullptr;
  HWND CB8 = nullptr;  // a photo's RAW, sidecars and sound memo go with it (KeepCompanions)
  HWND CB9 = nullptr;  // leave files the destination already holds (SkipIdentical)
  HWND Edit1 = nullptr, Edit2 = nullptr, Edit3 = nullptr, Edit4 = nullptr, Edit5 = nullptr, Edit6 = nullptr,
       Edit7 = nullptr;
  std::array<HWND, 6> dateEdits{};  // Edit8 .. Edit13
  HWND LB1 = nullptr;
  HWND Button4 = nullptr, BtAdd = nullptr, BtDel = nullptr, BtUp = nullptr, BtDown = nullptr;
  HWND BtOption = nullptr, BtExec = nullptr, BtEnd = nullptr, BtUndoLast = nullptr;
  std::vector<HWND> panel_;
  std::wstring destinationTip_;  // the tool tip's text while it shows  // the options panel's controls, captions and frames
  HWND RB0 = nullptr, RB1 = nullptr, RB2 = nullptr, RB3 = nullptr, RB4 = nullptr;
  std::array<HWND, 3> ModeButtons{};
  std::array<HWND, 2> DateSourceButtons{};  // indexed by DateSource
  HWND ComboBox1 = nullptr;  // the order of serials (SerialOrder)
  HWND ComboBox2 = nullptr;  // the folders of the destination (FolderLayout)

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
