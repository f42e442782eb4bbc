#include "win32/TForm1.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>

#include "ZelmorVersion.h"
#include "model/MainRules.h"
#include "model/WindowTexts.h"
#include "settings/FolderListCommands.h"
#include "win32/ControlIds.h"

namespace zelmor::win32 {

namespace {

// The client area shows everything down to the row of BtExec; expanded, it shows the
// options panel (from y 276) down to its last control.
constexpr int kClientWidth = 444;
constexpr int kCompactHeight = 274;
constexpr int kPanelHeight = 168;
constexpr int kPanelTop = 276;
constexpr int kExpandedHeight = kPanelTop + kPanelHeight + 4;

constexpr DWORD kEditStyle = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kCheckStyle = WS_TABSTOP | BS_AUTOCHECKBOX;

std::wstring Title() { return L"ファイルの抽出・連番化 Ver." + Wide(kZelmorVersion); }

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
  Create(L"ZelmorMain", Title(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_CONTROLPARENT,
         nullptr, 191, 107, kClientWidth, kCompactHeight);
  BuildControls();
  InstallDropTargets();
  form2_ = std::make_unique<TForm2>(hwnd_, [this] { model_->RequestStop(); }, [this] { return model_->ProgressNow(); });
  pickFolder = [this](const std::wstring& title, const std::string& start) {
    return PickFolderWithDialog(hwnd_, title, start);
  };
  ModeButtons = {RB0, RB1, RB2};
  DateSourceButtons = {RB3, RB4};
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
  // Made in keyboard order (the start and quit buttons first, then the groups top to
  // bottom); frames and captions after the controls they hold, so that they lie beneath.
  BtExec = AddControl(L"BUTTON", L"抽出開始", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtExec, 304, 244, 64, 25);
  BtEnd = AddControl(L"BUTTON", L"終了", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtEnd, 372, 244, 64, 25);

  // CB1 stands on the frame of GB2 as its caption, CB3 on the frame of GB3.
  CB1 = AddControl(L"BUTTON", L"ファイルを抽出する", kCheckStyle, 0, kIdCB1, 14, 8, 132, 17);
  Edit2 = AddField(kEditStyle | ES_READONLY, kIdEdit2, 54, 28, 120);
  Button4 = AddControl(L"BUTTON", L"参照", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdButton4, 178, 28, 36, 20);
  Edit4 = AddField(kEditStyle, kIdEdit4, 126, 52, 41);

  CB3 = AddControl(L"BUTTON", L"ファイル名を連番化する", kCheckStyle, 0, kIdCB3, 12, 84, 156, 17);
  Edit3 = AddField(kEditStyle, kIdEdit3, 78, 100, 48);
  Edit5 = AddField(kEditStyle, kIdEdit5, 66, 124, 29);
  Edit6 = AddField(kEditStyle, kIdEdit6, 150, 124, 57);

  // The date rows sit clear of the title of their group.
  CB4 = AddControl(L"BUTTON", L"", kCheckStyle, 0, kIdCB4, 18, 176, 17, 17);
  dateEdits[0] = AddField(kEditStyle, kIdEdit8, 46, 175, 40);
  dateEdits[1] = AddField(kEditStyle, kIdEdit9, 106, 175, 24);
  dateEdits[2] = AddField(kEditStyle, kIdEdit10, 150, 175, 24);
  CB5 = AddControl(L"BUTTON", L"", kCheckStyle, 0, kIdCB5, 18, 200, 17, 17);
  dateEdits[3] = AddField(kEditStyle, kIdEdit11, 46, 199, 40);
  dateEdits[4] = AddField(kEditStyle, kIdEdit12, 110, 199, 24);
  dateEdits[5] = AddField(kEditStyle, kIdEdit13, 150, 199, 24);

  Edit7 = AddField(kEditStyle, kIdEdit7, 6, 248, 216);

  LB1 = AddControl(WC_LISTVIEWW, L"",
                   WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
                   kIdLB1, 236, 24, 192, 132);
  ::SendMessageW(LB1, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = Scaled(170, Dpi());
  ::SendMessageW(LB1, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  BtAdd = AddControl(L"BUTTON", L"追加", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtAdd, 238, 160, 36, 20);
  BtDel = AddControl(L"BUTTON", L"削除", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtDel, 278, 160, 36, 20);
  BtUp = AddControl(L"BUTTON", L"↑上", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtUp, 349, 160, 36, 20);
  BtDown = AddControl(L"BUTTON", L"↓下", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtDown, 389, 160, 36, 20);

  CB2 = AddControl(L"BUTTON", L"空になったフォルダを削除する", kCheckStyle, 0, kIdCB2, 244, 192, 190, 17);
  // One exclusive group each: a group starts at a control with WS_GROUP.
  RB1 = AddControl(L"BUTTON", L"抽出", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, kIdRB1, 240, 218, 52, 17);
  RB0 = AddControl(L"BUTTON", L"移動", BS_AUTORADIOBUTTON, 0, kIdRB0, 292, 218, 52, 17);
  RB2 = AddControl(L"BUTTON", L"複製+削除", BS_AUTORADIOBUTTON, 0, kIdRB2, 348, 218, 84, 17);
  Check(RB0, true);
  // After the mode buttons, before the panel it opens: Space shows and hides it.
  BtOption = AddControl(L"BUTTON", L"詳細設定", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, kIdBtOption,
                        232, 244, 64, 25);

  // The options panel, below the compact height.
  RB3 = AddControl(L"BUTTON", L"作成日時", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, kIdRB3, 26, 358, 80, 17);
  RB4 = AddControl(L"BUTTON", L"撮影日時", BS_AUTORADIOBUTTON, 0, kIdRB4, 114, 358, 80, 17);
  Check(RB3, true);
  ::EnableWindow(RB4, OptionsPanelFor(false).captureDateEnabled);
  CB6 = AddControl(L"BUTTON", L"実行前に確認する", kCheckStyle | WS_GROUP, 0, kIdCB6, 222, 284, 200, 17);
  CB7 = AddControl(L"BUTTON", L"コピーを照合する", kCheckStyle, 0, kIdCB7, 222, 306, 200, 17);
  BtUndoLast = AddControl(L"BUTTON", L"直前の抽出を元に戻す", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtUndoLast, 222, 340, 150, 25);
  Edit1 = AddField(kEditStyle, kIdEdit1, 22, 300, 177);
  // Below both columns: the order of serials and the folders of the destination.
  ComboBox1 = AddControl(L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, kIdComboBox1, 82,
                         392, 125, 120);
  ComboBox2 = AddControl(L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, kIdComboBox2, 300,
                         392, 130, 120);
  // A row of its own below the lists.
  CB8 = AddControl(L"BUTTON", Wide(KeepCompanionsCaption()).c_str(), kCheckStyle | WS_GROUP, 0, kIdCB8, 14, 418, 200,
                   17);
  for (const Choice choice : {Choice::SerialOrder, Choice::FolderLayout}) {
    for (const std::string& text : ChoiceEntryTexts(choice)) {
      ::SendMessageW(List(choice), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
    }
    ::SendMessageW(List(choice), CB_SETCURSEL, 0, 0);
  }
  // The row below the lists, right column.
  CB9 = AddControl(L"BUTTON", L"抽出先と同じ写真は除く", kCheckStyle | WS_GROUP, 0, kIdCB9, 222, 418, 200, 17);

  // Captions, ending short of their fields.
  struct Caption {
    const wchar_t* text;
    int x, y, w;
    DWORD align;
  };
  const Caption captions[] = {
      {L"抽出先", 10, 32, 42, SS_LEFT},      {L"フォルダ分割", 40, 56, 82, SS_RIGHT},
      {L"接頭語", 38, 104, 38, SS_LEFT},     {L"桁数", 38, 128, 26, SS_LEFT},
      {L"初期値", 110, 128, 38, SS_LEFT},    {L"年", 90, 179, 14, SS_LEFT},
      {L"月", 134, 179, 14, SS_LEFT},        {L"日から", 178, 179, 40, SS_LEFT},
      {L"年", 90, 203, 14, SS_LEFT},         {L"月", 136, 203, 14, SS_LEFT},
      {L"日まで", 178, 203, 40, SS_LEFT},    {L"抽出対象ファイルの拡張子", 8, 232, 160, SS_LEFT},
      {L"連番の順序", 14, 396, 66, SS_LEFT},  {L"フォルダ分け", 222, 396, 76, SS_LEFT},
  };
  // As tall as a line of the Japanese UI faces, whose lines are taller than the 12 pixels
  // of the design: the lowest strokes are not cut off.
  for (const Caption& c : captions) {
    HWND caption = AddControl(L"STATIC", c.text, c.align | SS_NOPREFIX, 0, kIdLabel, c.x, c.y - 2, c.w, 18);
    if (c.y >= kPanelTop) panel_.push_back(caption);
  }

  // What the options of the panel do, shown when the pointer rests on them.
  HWND tips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                                0, hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, Scaled(360, Dpi()));
  const std::wstring companionsTip = Wide(KeepCompanionsTip());
  const std::pair<HWND, const wchar_t*> tipTexts[] = {
      {CB8, companionsTip.c_str()},
      {CB6, L"抽出開始を押すと、まず何が行われるかを一覧にして確認を求めます"},
      {CB7, L"コピーをディスクから読み直して元のファイルと比べ、一致したものだけを完了とします"},
      {CB9, L"抽出先のフォルダ（サブフォルダを含む）に中身がまったく同じファイルがあれば、元の場所に残して抽出しません"},
      {RB3, L"ファイルがこのディスクに作られた日時で選びます"},
      {ComboBox1, L"撮影順: 撮影日時（なければ作成日時と更新日時の早いほう）の順に連番を付けます。複数のフォルダにまたがっても日時の順になります"},
      {ComboBox2, L"日付のフォルダ（撮影日時、なければ作成日時と更新日時の早いほう）に分けて抽出します。フォルダ分割の件数は各日付フォルダの中で数えます"},
      {RB4, OptionsPanelFor(false).captureDateEnabled
                ? L"写真や動画に記録された撮影日時で選びます。記録のないファイルは作成日時と更新日時の早いほうで選びます"
                : L"このプログラムは撮影日時を読めません"},
  };
  {
    // The destination's whole path, asked for when the tip shows (TTN_GETDISPINFO).
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(Edit2);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  for (const auto& [control, text] : tipTexts) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text);
    ::SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  // Frames last, so that they lie beneath what stands on them.
  AddControl(L"BUTTON", L"", BS_GROUPBOX, 0, kIdGB2, 6, 8, 216, 73);
  AddControl(L"BUTTON", L"", BS_GROUPBOX, 0, kIdGB3, 6, 84, 216, 69);
  AddControl(L"BUTTON", L"抽出条件の設定", BS_GROUPBOX, 0, kIdGB4, 6, 156, 216, 69);
  AddControl(L"BUTTON", L"検索対象フォルダ", BS_GROUPBOX, 0, kIdGB1, 228, 8, 208, 180);
  AddControl(L"BUTTON", L"", BS_GROUPBOX, 0, kIdGB6, 228, 208, 208, 32);
  HWND gb5 = AddControl(L"BUTTON", L"ついでに削除", BS_GROUPBOX, 0, kIdGB5, 14, 284, 193, 49);
  ::EnableWindow(gb5, OptionsPanelFor(false).deleteAlsoEnabled);
  ::EnableWindow(Edit1, OptionsPanelFor(false).deleteAlsoEnabled);
  HWND gb7 = AddControl(L"BUTTON", L"抽出条件の日付", BS_GROUPBOX, 0, kIdGB7, 14, 340, 193, 44);
  for (HWND control : {RB3, RB4, CB6, CB7, BtUndoLast, Edit1, ComboBox1, ComboBox2, CB8, CB9, gb5, gb7}) {
    panel_.push_back(control);
  }
  ShowPanel(false);
}

HWND TForm1::AddField(DWORD style, int id, int x, int y, int w) {
  // A line of the face with room for its lowest strokes: the Japanese UI faces draw lines
  // taller than the 12 pixels of the design, and a field of the designed 20 cut them off.
  // The field grows about its designed middle.
  const int h = std::max(20, LineHeight() + 6);
  return AddControl(L"EDIT", L"", style, WS_EX_CLIENTEDGE, id, x, y - (h - 20) / 2, w, h);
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
    AddDroppedFolders(*this, paths);
  } else {
    const std::string dest = DestinationFromDrop(paths);
    if (!dest.empty()) SetText(EditField::Destination, dest);
  }
}

HWND TForm1::Box(CheckBox box) const {
  switch (box) {
    case CheckBox::Extract: return CB1;
    case CheckBox::RemoveEmptied: return CB2;
    case CheckBox::SerialNames: return CB3;
    case CheckBox::FromDate: return CB4;
    case CheckBox::ToDate: return CB5;
    case CheckBox::ConfirmFirst: return CB6;
    case CheckBox::VerifyCopies: return CB7;
    case CheckBox::KeepCompanions: return CB8;
    case CheckBox::SkipIdentical: return CB9;
  }
  return CB1;
}

HWND TForm1::Field(EditField field) const {
  switch (field) {
    case EditField::Destination: return Edit2;
    case EditField::Prefix: return Edit3;
    case EditField::FilesPerFolder: return Edit4;
    case EditField::Digits: return Edit5;
    case EditField::NextSerial: return Edit6;
    case EditField::Extensions: return Edit7;
    case EditField::FromYear: return dateEdits[0];
    case EditField::FromMonth: return dateEdits[1];
    case EditField::FromDay: return dateEdits[2];
    case EditField::ToYear: return dateEdits[3];
    case EditField::ToMonth: return dateEdits[4];
    case EditField::ToDay: return dateEdits[5];
  }
  return Edit2;
}

bool TForm1::IsChecked(CheckBox box) const { return Checked(Box(box)); }
void TForm1::SetChecked(CheckBox box, bool checked) { Check(Box(box), checked); }
std::string TForm1::Text(EditField field) const { return WindowTextUtf8(Field(field)); }
void TForm1::SetText(EditField field, const std::string& text) { SetWindowTextUtf8(Field(field), text); }

bool TForm1::IsModeSelected(int mode) const {
  return mode >= 0 && mode < kModeCount && Checked(ModeButtons[static_cast<std::size_t>(mode)]);
}

void TForm1::SelectMode(int mode) {
  if (mode < 0 || mode >= kModeCount) return;
  for (int i = 0; i < kModeCount; ++i) Check(ModeButtons[static_cast<std::size_t>(i)], i == mode);
}

bool TForm1::IsDateSourceSelected(int source) const {
  return source >= 0 && source < kDateSourceCount && Checked(DateSourceButtons[static_cast<std::size_t>(source)]);
}

void TForm1::SelectDateSource(int source) {
  if (source < 0 || source >= kDateSourceCount) return;
  for (int i = 0; i < kDateSourceCount; ++i) Check(DateSourceButtons[static_cast<std::size_t>(i)], i == source);
}

HWND TForm1::List(Choice choice) const { return choice == Choice::SerialOrder ? ComboBox1 : ComboBox2; }

int TForm1::Chosen(Choice choice) const {
  const LRESULT entry = ::SendMessageW(List(choice), CB_GETCURSEL, 0, 0);
  return entry == CB_ERR ? 0 : static_cast<int>(entry);
}

void TForm1::Choose(Choice choice, int entry) {
  if (entry >= 0 && entry < ChoiceEntries(choice)) ::SendMessageW(List(choice), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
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
  FitListColumn();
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

void TForm1::MoveSelectedFolder(int step) {
  const int from = SelectedFolder();
  if (from < 0) return;
  const int to = from + step;
  if (to < 0 || to >= FolderCount()) return;
  // Each folder keeps its own check mark at its new place.
  const std::string fromText = FolderText(from), toText = FolderText(to);
  const bool fromChecked = FolderChecked(from), toChecked = FolderChecked(to);
  std::wstring a = Wide(toText), b = Wide(fromText);
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = a.data();
  ::SendMessageW(LB1, LVM_SETITEMTEXTW, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&item));
  item.pszText = b.data();
  ::SendMessageW(LB1, LVM_SETITEMTEXTW, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(&item));
  SetFolderChecked(from, toChecked);
  SetFolderChecked(to, fromChecked);
  SelectFolder(-1);
  SelectFolder(to);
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
  FormValues v;
  v.extract = Checked(CB1);
  v.destination = WindowTextUtf8(Edit2);
  v.filesPerFolder = WindowTextUtf8(Edit4);
  v.serialNames = Checked(CB3);
  v.prefix = WindowTextUtf8(Edit3);
  v.digits = WindowTextUtf8(Edit5);
  v.nextSerial = WindowTextUtf8(Edit6);
  v.from = {Checked(CB4), WindowTextUtf8(dateEdits[0]), WindowTextUtf8(dateEdits[1]), WindowTextUtf8(dateEdits[2])};
  v.to = {Checked(CB5), WindowTextUtf8(dateEdits[3]), WindowTextUtf8(dateEdits[4]), WindowTextUtf8(dateEdits[5])};
  v.extensions = WindowTextUtf8(Edit7);
  v.removeEmptied = Checked(CB2);
  for (int mode = 0; mode < kModeCount; ++mode) {
    if (Checked(ModeButtons[static_cast<std::size_t>(mode)])) v.mode = mode;
  }
  v.confirmFirst = Checked(CB6);
  v.verifyCopies = Checked(CB7);
  v.keepCompanions = Checked(CB8);
  v.skipIdentical = Checked(CB9);
  v.dateSource = Checked(RB4) ? 1 : 0;
  v.serialOrder = Chosen(Choice::SerialOrder);
  v.folderLayout = Chosen(Choice::FolderLayout);
  for (int i = 0; i < FolderCount(); ++i) v.folders.push_back({FolderText(i), FolderChecked(i)});
  return v;
}

void TForm1::ShowValues(const FormValues& v) {
  Check(CB1, v.extract);
  SetWindowTextUtf8(Edit2, v.destination);
  SetWindowTextUtf8(Edit4, v.filesPerFolder);
  Check(CB3, v.serialNames);
  SetWindowTextUtf8(Edit3, v.prefix);
  SetWindowTextUtf8(Edit5, v.digits);
  SetWindowTextUtf8(Edit6, v.nextSerial);
  Check(CB4, v.from.on);
  SetWindowTextUtf8(dateEdits[0], v.from.year);
  SetWindowTextUtf8(dateEdits[1], v.from.month);
  SetWindowTextUtf8(dateEdits[2], v.from.day);
  Check(CB5, v.to.on);
  SetWindowTextUtf8(dateEdits[3], v.to.year);
  SetWindowTextUtf8(dateEdits[4], v.to.month);
  SetWindowTextUtf8(dateEdits[5], v.to.day);
  SetWindowTextUtf8(Edit7, v.extensions);
  Check(CB2, v.removeEmptied);
  SelectMode(v.mode);
  Check(CB6, v.confirmFirst);
  Check(CB7, v.verifyCopies);
  Check(CB8, v.keepCompanions);
  Check(CB9, v.skipIdentical);
  SelectDateSource(v.dateSource);
  Choose(Choice::SerialOrder, v.serialOrder);
  Choose(Choice::FolderLayout, v.folderLayout);
  ::SendMessageW(LB1, LVM_DELETEALLITEMS, 0, 0);
  for (const FolderEntry& folder : v.folders) AppendFolder(folder.text, folder.checked);
}

void TForm1::ShowEnabling(const ControlStates& states) {
  for (HWND w : {Edit2, Edit4, Button4}) ::EnableWindow(w, states.destinationFields);
  for (HWND w : {Edit3, Edit5, Edit6}) ::EnableWindow(w, states.serialFields);
  ::EnableWindow(BtExec, states.start);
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

void TForm1::CB1Click() { model_->CheckMarksChanged(); }
void TForm1::CB3Click() { model_->CheckMarksChanged(); }

void TForm1::BtOptionClick() {
  const bool shown = OptionsPanelFor(Checked(BtOption)).shown;
  ShowPanel(shown);
  SetClientSize(kClientWidth, shown ? kExpandedHeight : kCompactHeight);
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

void TForm1::BtExecClick() { model_->Start(); }
void TForm1::BtUndoLastClick() { model_->UndoLast(); }

void TForm1::BtAddClick() {
  const std::string chosen = pickFolder(L"抽出対象フォルダの設定", AddPickerStart(*this, SelectedFolder()));
  if (!chosen.empty()) AddFolder(*this, chosen);
}

void TForm1::BtDelClick() {
  const int selected = SelectedFolder();
  if (selected < 0) return;
  ::SendMessageW(LB1, LVM_DELETEITEM, static_cast<WPARAM>(selected), 0);
  SelectFolder(-1);
}

void TForm1::BtUpClick() { MoveSelectedFolder(-1); }
void TForm1::BtDownClick() { MoveSelectedFolder(+1); }

void TForm1::Button4Click() {
  const std::string chosen = pickFolder(L"抽出先フォルダの設定", PickerStart(Text(EditField::Destination)));
  if (!chosen.empty()) SetText(EditField::Destination, chosen);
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
    case kIdCB1: CB1Click(); break;
    case kIdCB3: CB3Click(); break;
    case kIdBtOption: BtOptionClick(); break;
    case kIdBtExec: BtExecClick(); break;
    case kIdBtEnd: ::SendMessageW(hwnd_, WM_CLOSE, 0, 0); break;
    case kIdBtAdd: BtAddClick(); break;
    case kIdBtDel: BtDelClick(); break;
    case kIdBtUp: BtUpClick(); break;
    case kIdBtDown: BtDownClick(); break;
    case kIdButton4: Button4Click(); break;
    case kIdBtUndoLast: BtUndoLastClick(); break;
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
