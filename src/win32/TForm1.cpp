#include "win32/TForm1.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "model/MainRules.h"
#include "model/WindowTexts.h"
#include "win32/ControlIds.h"

namespace zelmor::win32 {

namespace {

bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND button, bool on) { ::SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// The system's folder picker; the chosen folder's path, or an empty text.
std::string PickFolderWithDialog(HWND owner, const std::wstring& title, const std::string& start) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return {};
  std::string chosen;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  IShellItem* at = nullptr;
  if (!start.empty() && SUCCEEDED(::SHCreateItemFromParsingName(Wide(start).c_str(), nullptr, IID_PPV_ARGS(&at)))) {
    dialog->SetFolder(at);
    at->Release();
  }
  if (SUCCEEDED(dialog->Show(owner))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = Utf8(path);
        ::CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  dialog->Release();
  return chosen;
}

}  // namespace

TForm1::TForm1(const std::string& settingsFolder, fs::FileSystem* fs) {
  Create(L"ZelmorMain", Wide(MainWindowTitle()), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
         WS_EX_CONTROLPARENT, nullptr, kMainWindowLeft, kMainWindowTop, kMainClientWidth, kMainCompactHeight);
  BuildControls();
  InstallDropTargets();
  form2_ = std::make_unique<TForm2>(hwnd_, [this] { model_->RequestStop(); }, [this] { return model_->ProgressNow(); });
  pickFolder = [this](const std::wstring& title, const std::string& start) {
    return PickFolderWithDialog(hwnd_, title, start);
  };
  // Reads the settings file and shows it, with the enabling rules applied.
  model_ = std::make_unique<MainModel>(*this, fs, settingsFolder);
}

// The model's run ends, and its last hand-offs are served, while every control exists.
TForm1::~TForm1() {
  model_.reset();
  report_.reset();
  form2_.reset();
}

void TForm1::Show() {
  ::ShowWindow(hwnd_, SW_SHOW);
  ::UpdateWindow(hwnd_);
}

void TForm1::BuildControls() {
  // Made in the order described: the keyboard order, then the captions, then the frames,
  // which thus lie beneath what stands on them.
  const std::vector<ControlDescription>& controls = MainWindowControls();
  controls_.assign(controls.size(), nullptr);
  const ControlDescription* previous = nullptr;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlDescription& c = controls[i];
    // The panel is no window of its own: its controls are shown and hidden together.
    if (c.kind == ControlKind::Panel) continue;
    DesignedRect at = c.place;
    const wchar_t* windowClass = L"BUTTON";
    DWORD style = 0, exStyle = 0;
    switch (c.kind) {
      case ControlKind::Frame: style = BS_GROUPBOX; break;
      case ControlKind::Caption:
        windowClass = L"STATIC";
        style = (c.alignRight ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX;
        // As tall as a line of the Japanese UI faces, whose lines are taller than the
        // design's: the lowest strokes are not cut off.
        at.y -= 2;
        at.h += 6;
        break;
      case ControlKind::CheckBox: style = WS_TABSTOP | BS_AUTOCHECKBOX; break;
      case ControlKind::RadioButton: {
        style = BS_AUTORADIOBUTTON;
        // One exclusive group for each field: a group starts at a control with WS_GROUP.
        const bool first = previous == nullptr || previous->kind != ControlKind::RadioButton ||
                           previous->bound.number != c.bound.number;
        if (first) style |= WS_TABSTOP | WS_GROUP;
        break;
      }
      case ControlKind::Field: {
        windowClass = L"EDIT";
        style = WS_TABSTOP | ES_AUTOHSCROLL | (c.readOnly ? ES_READONLY : 0);
        exStyle = WS_EX_CLIENTEDGE;
        // A line of the face with room for its lowest strokes: the Japanese UI faces draw
        // lines taller than the 12 pixels of the design. The field grows about its middle.
        const int h = std::max(at.h, LineHeight() + 6);
        at.y -= (h - at.h) / 2;
        at.h = h;
        break;
      }
      case ControlKind::Button: style = WS_TABSTOP | BS_PUSHBUTTON; break;
      case ControlKind::ToggleButton: style = WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE; break;
      case ControlKind::FolderList:
        windowClass = WC_LISTVIEWW;
        style = WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::ChoiceList:
        windowClass = L"COMBOBOX";
        style = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
        // With room for the list that drops down.
        at.h += 100;
        break;
      case ControlKind::Panel: break;
    }
    // The control after a group of radio buttons starts a group of its own.
    if (c.TakesFocus() && c.kind != ControlKind::RadioButton && previous != nullptr &&
        previous->kind == ControlKind::RadioButton) {
      style |= WS_GROUP;
    }
    if (c.TakesFocus()) previous = &c;
    HWND control = AddControl(windowClass, Wide(c.caption), style, exStyle, ControlIdOf(c.name), at.x, at.y, at.w, at.h);
    if (!c.enabled) ::EnableWindow(control, FALSE);
    if (c.kind == ControlKind::ChoiceList) {
      for (const std::string& entry : c.entries) {
        ::SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
      }
      ::SendMessageW(control, CB_SETCURSEL, 0, 0);
    }
    if (c.kind == ControlKind::FolderList) {
      ::SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                     LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
      LVCOLUMNW column{};
      column.mask = LVCF_WIDTH;
      column.cx = Scaled(at.w - 22, Dpi());
      ::SendMessageW(control, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }
    if (InOptionsPanel(c)) panel_.push_back(control);
    controls_[i] = control;
  }
  Edit2 = ControlHwnd("Edit2");
  Edit6 = ControlHwnd("Edit6");
  LB1 = ControlHwnd("LB1");
  BtExec = ControlHwnd("BtExec");
  BtOption = ControlHwnd("BtOption");
  AddToolTips();
  ShowPanel(false);
}

void TForm1::AddToolTips() {
  HWND tips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                                0, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, Scaled(360, Dpi()));
  const auto add = [&](HWND control, wchar_t* text) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    ::SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  };
  // The destination's whole path, asked for when the tip shows (TTN_GETDISPINFO).
  add(Edit2, LPSTR_TEXTCALLBACKW);
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.tip.empty()) continue;
    // The tip control keeps its own copy of the text.
    std::wstring text = Wide(c.tip);
    add(ControlHwnd(c), text.data());
  }
}

HWND TForm1::ControlHwnd(const ControlDescription& control) const {
  return controls_.at(static_cast<std::size_t>(&control - MainWindowControls().data()));
}

HWND TForm1::ControlHwnd(std::string_view name) const { return ControlHwnd(MainWindowControl(name)); }

ControlValue TForm1::Read(const ControlDescription& c) const {
  ControlValue value;
  HWND control = ControlHwnd(c);
  switch (c.kind) {
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: value.checked = Checked(control); break;
    case ControlKind::Field: value.text = WindowTextUtf8(control); break;
    case ControlKind::ChoiceList: {
      const LRESULT entry = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
      value.entry = entry == CB_ERR ? 0 : static_cast<int>(entry);
      break;
    }
    case ControlKind::FolderList:
      for (int i = 0; i < FolderCount(); ++i) value.folders.push_back({FolderText(i), FolderChecked(i)});
      break;
    default: break;
  }
  return value;
}

void TForm1::Show(const ControlDescription& c, const ControlValue& value) {
  HWND control = ControlHwnd(c);
  switch (c.kind) {
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: Check(control, value.checked); break;
    case ControlKind::Field: SetWindowTextUtf8(control, value.text); break;
    case ControlKind::ChoiceList:
      if (value.entry >= 0 && static_cast<std::size_t>(value.entry) < c.entries.size()) {
        ::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(value.entry), 0);
      }
      break;
    case ControlKind::FolderList: ShowFolders(value.folders, -1); break;
    default: break;
  }
}

void TForm1::ShowPanel(bool shown) {
  // Hidden while the window is compact: Tab passes over the panel's controls, and Space
  // cannot press one that the user does not see.
  for (HWND control : panel_) ::ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

void TForm1::InstallDropTargets() {
  // First LB1, then Edit2. Drops from a program running with fewer rights are let
  // through too: Explorer does not run elevated.
  for (HWND target : {LB1, Edit2}) {
    ::DragAcceptFiles(target, TRUE);
    ::ChangeWindowMessageFilterEx(target, WM_DROPFILES, MSGFLT_ALLOW, nullptr);
    ::ChangeWindowMessageFilterEx(target, 0x0049 /* WM_COPYGLOBALDATA */, MSGFLT_ALLOW, nullptr);
    ::SetWindowSubclass(target, DropProc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
}

LRESULT CALLBACK TForm1::DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
  if (message != WM_DROPFILES) return ::DefSubclassProc(hwnd, message, wParam, lParam);
  auto* form = reinterpret_cast<TForm1*>(self);
  HDROP drop = reinterpret_cast<HDROP>(wParam);
  try {
    form->Dropped(hwnd, drop);
  } catch (const std::exception& e) {
    ::DragFinish(drop);
    ShowErrorBox(form->Handle(), e.what());
    return 0;
  }
  ::DragFinish(drop);
  return 0;
}

void TForm1::Dropped(HWND target, HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // As long as the name is: no buffer cuts it.
    std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    paths.push_back(Utf8(name));
  }
  if (target == LB1) {
    model_->DropOnFolderList(paths);
  } else {
    model_->DropOnDestination(paths);
  }
}

int TForm1::FolderCount() const { return static_cast<int>(::SendMessageW(LB1, LVM_GETITEMCOUNT, 0, 0)); }

std::string TForm1::FolderText(int index) const {
  if (index < 0 || index >= FolderCount()) return {};
  // Doubled until the whole text fits: paths may be long.
  for (std::size_t size = 512;; size *= 2) {
    std::wstring text(size, L'\0');
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(size);
    const auto n = static_cast<std::size_t>(
        ::SendMessageW(LB1, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    if (n + 1 < size) {
      text.resize(n);
      return Utf8(text);
    }
  }
}

bool TForm1::FolderChecked(int index) const {
  const auto state = static_cast<UINT>(
      ::SendMessageW(LB1, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK));
  // State image 2 is the check mark, 1 the empty box.
  return (state >> 12) == 2;
}

void TForm1::SetFolderChecked(int index, bool checked) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = (checked ? 2U : 1U) << 12;
  ::SendMessageW(LB1, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

void TForm1::AppendFolder(const std::string& text, bool checked) {
  std::wstring wide = Wide(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = FolderCount();
  item.pszText = wide.data();
  const auto index = static_cast<int>(::SendMessageW(LB1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index >= 0) SetFolderChecked(index, checked);
}

void TForm1::FitListColumn() {
  // As wide as the longest path, and at least as wide as the list.
  ::SendMessageW(LB1, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
  RECT client{};
  ::GetClientRect(LB1, &client);
  const auto width = static_cast<int>(::SendMessageW(LB1, LVM_GETCOLUMNWIDTH, 0, 0));
  if (width < client.right) ::SendMessageW(LB1, LVM_SETCOLUMNWIDTH, 0, client.right);
}

int TForm1::SelectedFolder() const {
  return static_cast<int>(::SendMessageW(LB1, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void TForm1::SelectFolder(int index) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = index >= 0 ? (LVIS_SELECTED | LVIS_FOCUSED) : 0U;
  // -1 clears the selection of every entry.
  ::SendMessageW(LB1, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  if (index >= 0) ::SendMessageW(LB1, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

void TForm1::ShowFolders(const std::vector<FolderEntry>& folders, int selected) {
  ::SendMessageW(LB1, LVM_DELETEALLITEMS, 0, 0);
  for (const FolderEntry& folder : folders) AppendFolder(folder.text, folder.checked);
  FitListColumn();
  SelectFolder(-1);
  if (selected >= 0) SelectFolder(selected);
}

void TForm1::ShowDestination(const std::string& destination) { SetWindowTextUtf8(Edit2, destination); }

std::string TForm1::PickFolder(const std::string& title, const std::string& start) {
  return pickFolder(Wide(title), start);
}

void TForm1::SetStatusText(const std::string& text) { form2_->SetStatusText(text); }
void TForm1::SetFolderText(const std::string& text) { form2_->SetFolderText(text); }
void TForm1::SetInitialValue(const std::string& text) { SetWindowTextUtf8(Edit6, text); }
void TForm1::EnableStart() { ::EnableWindow(BtExec, TRUE); }
void TForm1::DisableStart() { ::EnableWindow(BtExec, FALSE); }
void TForm1::HideProgress() { form2_->Hide(); }

void TForm1::ShowProgress() {
  // One report at a time: the last run's goes when the next one starts.
  CloseReport();
  form2_->PlaceAndShow(hwnd_);
}

FormValues TForm1::Values() const {
  FormValues values;
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.bound.Bound()) TakeControl(c, Read(c), values);
  }
  return values;
}

void TForm1::ShowValues(const FormValues& values) {
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.bound.Bound()) Show(c, ShownIn(c, values));
  }
}

void TForm1::ShowEnabling(const ControlStates& states) {
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.enabledBy != EnabledBy::Itself) ::EnableWindow(ControlHwnd(c), EnabledFor(c, states));
  }
}

HWND TForm1::BoxOwner() const {
  TextWindow* report = Report();
  return report != nullptr && ::GetActiveWindow() == report->Handle() ? report->Handle() : hwnd_;
}

namespace {

// The system's task dialog: the text, the details on demand, and the buttons.
int ShowTaskDialog(HWND owner, const std::string& title, const std::string& text, const std::string& details,
                   PCWSTR icon, const std::vector<std::pair<int, std::string>>& buttons, int defaultButton) {
  const std::wstring wideTitle = Wide(title), wideText = Wide(text), wideDetails = Wide(details);
  std::vector<std::wstring> labels;
  for (const auto& b : buttons) labels.push_back(Wide(b.second));
  std::vector<TASKDIALOG_BUTTON> custom;
  for (std::size_t i = 0; i < buttons.size(); ++i) custom.push_back({buttons[i].first, labels[i].c_str()});
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.pszWindowTitle = wideTitle.c_str();
  config.pszMainIcon = icon;
  config.pszContent = wideText.c_str();
  if (!details.empty()) config.pszExpandedInformation = wideDetails.c_str();
  config.pButtons = custom.empty() ? nullptr : custom.data();
  config.cButtons = static_cast<UINT>(custom.size());
  config.nDefaultButton = defaultButton;
  int pressed = IDCANCEL;
  if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
    // Without the task dialog (an older common-controls library): the plain box.
    const std::wstring all = details.empty() ? wideText : wideText + L"\r\n\r\n" + wideDetails;
    const UINT kind = icon == TD_WARNING_ICON ? MB_ICONWARNING : MB_ICONINFORMATION;
    return ::MessageBoxW(owner, all.c_str(), wideTitle.c_str(), kind | (buttons.size() < 2 ? MB_OK : MB_YESNO));
  }
  return pressed;
}

}  // namespace

// The buttons are named here: the system's own names follow the system's language, and
// the windows speak Japanese whatever it is.
void TForm1::Tell(const Notice& notice) {
  ShowTaskDialog(BoxOwner(), notice.title, notice.text, notice.details,
                 notice.kind == Notice::Kind::Warning ? TD_WARNING_ICON : TD_INFORMATION_ICON, {{IDOK, "OK"}}, IDOK);
}

bool TForm1::Ask(const Question& question) {
  PCWSTR icon = question.warning ? TD_WARNING_ICON : TD_INFORMATION_ICON;
  const int defaultButton = question.noIsDefault ? IDNO : IDYES;
  // Buttons that say what they do answer as yes and no.
  const int pressed =
      ShowTaskDialog(BoxOwner(), question.title, question.text, {}, icon,
                     {{IDYES, question.yes.empty() ? "はい" : question.yes}, {IDNO, question.no.empty() ? "いいえ" : question.no}},
                     defaultButton);
  return pressed == IDYES;
}

void TForm1::ShowReport(const ReportTexts& texts) {
  CloseReport();
  reportJournal_ = texts.journal;
  std::vector<TextWindow::Section> sections{
      {{}, texts.summary, kIdSummary},
      {kReportCountsHeading, texts.counts, kIdCounts},
      {kReportLeftHeading, texts.left, kIdLeft},
  };
  if (!texts.fellBack.empty()) sections.push_back({kReportFellBackHeading, texts.fellBack, kIdFellBack, true});
  if (!texts.unreadable.empty()) {
    sections.push_back({kReportUnreadableHeading, texts.unreadable, kIdUnreadable, true});
  }
  if (!texts.notCompared.empty()) {
    sections.push_back({kReportNotComparedHeading, texts.notCompared, kIdNotCompared, true});
  }
  if (!texts.failures.empty()) sections.push_back({kReportFailuresHeading, texts.failures, kIdFailures, true});
  // Every file, with its twin where the destination held one.
  sections.push_back({kReportFilesHeading, {}, kIdFiles, false, kFileRowsInView, texts.files});
  report_ = std::make_unique<TextWindow>(
      L"ZelmorReport", kReportTitle, hwnd_, 560, sections,
      std::vector<TextWindow::Button>{{kReportCloseButton, kIdBtClose, true, true},
                                      {kReportUndoButton, kIdBtUndo, false, !texts.journal.empty()}},
      [this](int id) { ReportButton(id); });
  report_->OpenAt(texts.size);
  ::ShowWindow(report_->Handle(), SW_SHOW);
  report_->FocusControl(report_->Control(kIdBtClose));
}

void TForm1::ShowShortReport(const ShortReportTexts& texts) {
  CloseReport();
  reportJournal_ = texts.journal;
  report_ = std::make_unique<TextWindow>(
      L"ZelmorShortReport", kReportTitle, hwnd_, 420,
      std::vector<TextWindow::Section>{{{}, texts.line, kIdSummary},
                                       {kReportFilesHeading, {}, kIdFiles, false, kFileRowsInView, texts.files}},
      std::vector<TextWindow::Button>{{kReportCloseButton, kIdBtClose, true, true},
                                      {kReportUndoButton, kIdBtUndo, false, !texts.journal.empty()}},
      [this](int id) { ReportButton(id); });
  report_->OpenAt(texts.size);
  ::ShowWindow(report_->Handle(), SW_SHOW);
  report_->FocusControl(report_->Control(kIdBtClose));
}

void TForm1::ShowReportUndone(const std::string& journal, const std::string& summary) {
  if (Report() == nullptr || reportJournal_ != journal) return;
  SetWindowTextUtf8(report_->Control(kIdSummary), summary);
  ::EnableWindow(report_->Control(kIdBtUndo), FALSE);
}

void TForm1::CloseReport() {
  if (Report() != nullptr) model_->KeepSize(ListWindow::Report, report_->ClientSize());
  report_.reset();
}

void TForm1::ReportButton(int id) {
  if (id == kIdBtUndo) {
    if (model_->UndoWithQuestion(reportJournal_) && Report() != nullptr) {
      ::EnableWindow(report_->Control(kIdBtUndo), FALSE);
    }
  } else if (id == kIdBtClose || id == IDCANCEL) {
    // Goes once this message is over: the button that closes it is inside it.
    ::PostMessageW(hwnd_, kCloseReportMessage, 0, 0);
  }
}

bool TForm1::ShowPreview(const PreviewTexts& texts) {
  int answer = 0;
  TextWindow preview(L"ZelmorPreview", kPreviewTitle, hwnd_, 820,
                     {{{}, kPreviewQuestion, kIdLabel},
                      {kPreviewCountsHeading, texts.counts, kIdCounts},
                      {kPreviewWhereHeading, texts.where, kIdWhere},
                      {kPreviewLeftHeading, texts.left, kIdLeft},
                      {kPreviewFilesHeading, {}, kIdFiles, false, kFileRowsInView, texts.files}},
                     {{kPreviewCancelButton, kIdBtCancel, true, true}, {kPreviewRunButton, kIdBtRun, true, true}},
                     [&answer](int id) { answer = id == kIdBtRun ? kIdBtRun : kIdBtCancel; });
  // Modal: the main window takes no input until an answer is given.
  ::EnableWindow(hwnd_, FALSE);
  preview.OpenAt(texts.size);
  ::ShowWindow(preview.Handle(), SW_SHOW);
  preview.FocusControl(preview.Control(kIdBtRun));
  MSG msg;
  while (answer == 0) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // The program is ending: the quit goes on to the outer loop.
      if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (::IsDialogMessageW(preview.Handle(), &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  model_->KeepSize(ListWindow::Plan, preview.ClientSize());
  ::EnableWindow(hwnd_, TRUE);
  ::SetActiveWindow(hwnd_);
  return answer == kIdBtRun;
}

void TForm1::Post(std::function<void()> action) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(action));
  }
  ::PostMessageW(hwnd_, kHandOffMessage, 0, 0);
}

void TForm1::ServePosted() {
  for (;;) {
    std::function<void()> action;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      action = std::move(posted_.front());
      posted_.pop_front();
    }
    action();
  }
}

void TForm1::BtOptionClick() {
  const bool shown = OptionsPanelFor(Checked(BtOption)).shown;
  ShowPanel(shown);
  SetClientSize(kMainClientWidth, shown ? kMainExpandedHeight : kMainCompactHeight);
  // Opened out, the window may reach below the screen's work area (a small screen at a
  // large scale): it moves up.
  RECT frame{};
  ::GetWindowRect(hwnd_, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    const ScreenRect kept =
        KeptInWorkArea({frame.left, frame.top, frame.right, frame.bottom}, {work.left, work.top, work.right, work.bottom});
    if (kept.left != frame.left || kept.top != frame.top) {
      ::SetWindowPos(hwnd_, nullptr, kept.left, kept.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

void TForm1::FormClose() {
  // The run stops after the file in progress, its completion (the next serial in Edit6)
  // is applied while waiting, and only then are the settings saved.
  // The report's size is kept with the settings saved now.
  if (Report() != nullptr) model_->KeepSize(ListWindow::Report, report_->ClientSize());
  model_->Close();
  report_.reset();
}

void TForm1::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case kIdCB1:
    case kIdCB3: model_->CheckMarksChanged(); break;
    case kIdBtOption: BtOptionClick(); break;
    case kIdBtExec: model_->Start(); break;
    case kIdBtEnd: ::SendMessageW(hwnd_, WM_CLOSE, 0, 0); break;
    case kIdBtAdd: model_->AddFolder(); break;
    case kIdBtDel: model_->RemoveFolder(); break;
    case kIdBtUp: model_->MoveFolder(-1); break;
    case kIdBtDown: model_->MoveFolder(+1); break;
    case kIdButton4: model_->PickDestination(); break;
    case kIdBtUndoLast: model_->UndoLast(); break;
    default: break;
  }
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kHandOffMessage:
      ServePosted();
      return 0;
    case kCloseReportMessage:
      CloseReport();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      if (info->hdr.code == TTN_GETDISPINFOW && reinterpret_cast<HWND>(info->hdr.idFrom) == Edit2) {
        destinationTip_ = Wide(WindowTextUtf8(Edit2));
        info->lpszText = destinationTip_.data();
        return 0;
      }
      break;
    }
    case WM_CLOSE:
      // 終了, the close box and the system's close command all come here; nothing cancels.
      FormClose();
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The user logs off or the system shuts down: the process ends after this message,
      // so the window closes now, as 終了 closes it: the run stops and the settings are
      // saved.
      if (wParam != FALSE && hwnd_ != nullptr) {
        FormClose();
        ::DestroyWindow(hwnd_);
      }
      return 0;
    case WM_DESTROY:
      if (quitOnClose_) ::PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const LRESULT result = Window::OnMessage(message, wParam, lParam);
      FitListColumn();
      return result;
    }
    default:
      break;
  }
  return Window::OnMessage(message, wParam, lParam);
}

}  // namespace zelmor::win32
