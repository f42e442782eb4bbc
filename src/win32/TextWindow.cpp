#include "win32/TextWindow.h"

#include <algorithm>

#include "win32/ControlIds.h"

namespace zelmor::win32 {

namespace {

constexpr int kMargin = 10;
constexpr int kHeadingHeight = 18;
constexpr int kLineHeight = 17;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 25;
constexpr int kFilterWidth = 180;
constexpr int kFilterHeight = 200;  // with its drop-down list
constexpr int kBarHeight = 24;
constexpr int kShownWidth = 240;

// Edit controls break lines at CR LF only.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // An existing CR LF stays as it is; the empty test keeps back() from a text that starts with a
    // line feed.
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

TextWindow::TextWindow(const wchar_t* className, const std::string& title, HWND owner, int width,
                       const std::vector<Section>& sections, const std::vector<Button>& buttons,
                       std::function<void(int)> pressed)
    : pressed_(std::move(pressed)) {
  const bool withFiles = !sections.empty() && sections.back().files != nullptr;
  // With the list of files, a frame that can be resized, and room for its columns.
  if (withFiles) width = std::max(width, 1000);
  Create(className, Wide(title),
         WS_POPUP | WS_CAPTION | WS_SYSMENU | (withFiles ? WS_THICKFRAME | WS_MAXIMIZEBOX : 0),
         (withFiles ? 0 : WS_EX_DLGMODALFRAME) | WS_EX_CONTROLPARENT, owner, CW_USEDEFAULT, CW_USEDEFAULT, width, 100);
  const int inner = width - 2 * kMargin;
  int y = kMargin;
  for (const Section& s : sections) {
    if (!s.heading.empty()) {
      headings_.push_back(
          AddControl(L"STATIC", Wide(s.heading), SS_LEFT | SS_NOPREFIX, 0, -1, kMargin, y, inner, kHeadingHeight));
      y += kHeadingHeight;
    }
    if (s.files != nullptr) {
      AddControl(L"STATIC", Wide(kFileFilterCaption), SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, -1, kMargin, y, 40,
                 kBarHeight);
      HWND filter = AddControl(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, kIdFilter, kMargin + 44,
                               y, kFilterWidth, kFilterHeight);
      shown_ = AddControl(L"STATIC", L"", SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE, 0, kIdShown,
                          width - kMargin - kShownWidth, y, kShownWidth, kBarHeight);
      y += kBarHeight + 4;
      filesTop_ = y;
      // Rows as tall as their pictures: two lines.
      const int pictureLines = 2;
      const int rowHeight = LineHeight() * pictureLines + 6;
      const int listHeight = rowHeight * s.listLines + 28;
      filesView_ = AddControl(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
                              s.id, kMargin, y, inner, listHeight);
      files_ = std::make_unique<FileListControl>(s.files, filesView_, filter, shown_,
                                                 Scaled(LineHeight() * pictureLines, Dpi()), Dpi());
      y += listHeight + 6;
    } else if (s.list) {
      HWND list = AddControl(
          L"EDIT", Wide(WithCrLf(s.text)),
          WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL,
          WS_EX_CLIENTEDGE, s.id, kMargin, y, inner, s.listLines * kLineHeight + 24);
      LineUpColumns(list, s.text);
      y += s.listLines * kLineHeight + 24 + 6;
    } else {
      const int h = TextHeight(s.text, inner) + 4;
      AddControl(L"EDIT", Wide(WithCrLf(s.text)), ES_MULTILINE | ES_READONLY, 0, s.id, kMargin, y, inner, h);
      y += h + 6;
    }
  }
  MakeBoldHeadings();
  y += 4;
  int left = kMargin;
  int right = width - kMargin;
  for (const Button& b : buttons) {
    const int x = b.right ? (right -= kButtonWidth) : left;
    if (b.right) {
      right -= 8;
    } else {
      left += kButtonWidth + 8;
    }
    HWND button = AddControl(L"BUTTON", Wide(b.text), WS_TABSTOP | BS_PUSHBUTTON, 0, b.id, x, y, kButtonWidth,
                             kButtonHeight);
    ::EnableWindow(button, b.enabled);
    buttons_.push_back(Placed{button, b.right ? width - x : x, b.right});
  }
  // Enter presses the first button unless the focus is on another one.
  if (!buttons.empty()) SetDefaultButton(buttons.front().id);
  int height = y + kButtonHeight + kMargin;
  if (files_ != nullptr) {
    // Within the screen's work area, should twenty rows not fit.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(owner != nullptr ? owner : hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const int room = ::MulDiv(monitor.rcWork.bottom - monitor.rcWork.top, 96, static_cast<int>(Dpi())) * 9 / 10 - 40;
    if (height > room) {
      height = std::max(room, filesTop_ + 200);
      LayOut(width, height);
    }
  }
  SetClientSize(width, height);
  if (owner != nullptr) {
    RECT r{};
    ::GetWindowRect(owner, &r);
    ::SetWindowPos(hwnd_, nullptr, r.left + Scaled(40, Dpi()), r.top + Scaled(40, Dpi()), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
  }
  KeepWithinWorkArea();
}

TextWindow::~TextWindow() {
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
    // With the user data cleared, WM_NCDESTROY no longer resets hwnd_, so it is done here to keep
    // ~Window from destroying the window again.
    hwnd_ = nullptr;
  }
  if (bold_ != nullptr) ::DeleteObject(bold_);
}

void TextWindow::MakeBoldHeadings() {
  LOGFONTW bold{};
  ::GetObjectW(Font(), sizeof bold, &bold);
  bold.lfWeight = FW_BOLD;
  HFONT old = bold_;
  bold_ = ::CreateFontIndirectW(&bold);
  for (HWND heading : headings_) ::SendMessageW(heading, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), TRUE);
  // Deleted only after every heading has taken the new font.
  if (old != nullptr) ::DeleteObject(old);
}

WindowSize TextWindow::ClientSize() const {
  RECT r{};
  ::GetClientRect(hwnd_, &r);
  return WindowSize{::MulDiv(r.right, 96, static_cast<int>(Dpi())), ::MulDiv(r.bottom, 96, static_cast<int>(Dpi()))};
}

void TextWindow::OpenAt(const WindowSize& size) {
  if (files_ == nullptr || size.width <= 0 || size.height <= 0) return;
  SetClientSize(std::max(size.width, 300), std::max(size.height, filesTop_ + 120));
  KeepWithinWorkArea();
}

void TextWindow::KeepWithinWorkArea() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  RECT r{};
  ::GetWindowRect(hwnd_, &r);
  int x = r.left;
  int y = r.top;
  if (r.right > work.right) x -= r.right - work.right;
  if (r.bottom > work.bottom) y -= r.bottom - work.bottom;
  x = std::max(x, static_cast<int>(work.left));
  y = std::max(y, static_cast<int>(work.top));
  if (x != r.left || y != r.top) ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TextWindow::LayOut(int width, int height) {
  if (files_ == nullptr) return;
  const int buttonsTop = height - kMargin - kButtonHeight;
  const int listHeight = std::max(60, buttonsTop - 4 - 6 - filesTop_);
  MoveControl(filesView_, kMargin, filesTop_, width - 2 * kMargin, listHeight);
  MoveControl(shown_, width - kMargin - kShownWidth, filesTop_ - kBarHeight - 4, kShownWidth, kBarHeight);
  for (const Placed& b : buttons_) {
    MoveControl(b.control, b.right ? width - b.x : b.x, buttonsTop, kButtonWidth, kButtonHeight);
  }
}

void TextWindow::LineUpColumns(HWND list, const std::string& text) const {
  // The widest field of each column but the last, in pixels of the list's face.
  HDC dc = ::GetDC(list);
  HGDIOBJ old = ::SelectObject(dc, Font());
  std::vector<int> widths;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t field = start;
    for (std::size_t column = 0;; ++column) {
      const std::size_t tab = text.find('\t', field);
      if (tab == std::string::npos || tab >= end) break;
      const std::wstring wide = Wide(text.substr(field, tab - field));
      SIZE size{};
      ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
      if (widths.size() <= column) widths.push_back(0);
      widths[column] = std::max(widths[column], static_cast<int>(size.cx));
      field = tab + 1;
    }
    start = end + 1;
  }
  // Tab stops are counted in quarters of the face's average character width.
  SIZE letters{};
  static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  ::GetTextExtentPoint32W(dc, kLetters, 52, &letters);
  ::SelectObject(dc, old);
  ::ReleaseDC(list, dc);
  const int average = std::max(1, static_cast<int>((letters.cx / 26 + 1) / 2));
  std::vector<INT> stops;
  int x = 0;
  for (const int width : widths) {
    x += width + Scaled(16, Dpi());
    stops.push_back(::MulDiv(x, 4, average) + 1);
  }
  if (!stops.empty()) {
    ::SendMessageW(list, EM_SETTABSTOPS, stops.size(), reinterpret_cast<LPARAM>(stops.data()));
  }
}

int TextWindow::TextHeight(const std::string& text, int width) const {
  HDC dc = ::GetDC(hwnd_);
  HGDIOBJ old = ::SelectObject(dc, Font());
  RECT r{0, 0, Scaled(width, Dpi()) - 8, 0};
  // An empty text is measured as a space, so its field keeps the height of a line.
  const std::wstring wide = Wide(text.empty() ? std::string(" ") : text);
  ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd_, dc);
  // Back from device to designed pixels, since AddControl scales again: 48 at 144 DPI gives 32 +
  // 2.
  return ::MulDiv(r.bottom, 96, static_cast<int>(Dpi())) + 2;
}

LRESULT TextWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (files_ != nullptr && files_->OnNotify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
      break;
    }
    case FileListControl::kPicturesMessage:
      if (files_ != nullptr) files_->TakePictures();
      return 0;
    case WM_SIZE:
      if (files_ != nullptr && wParam != SIZE_MINIMIZED) {
        LayOut(::MulDiv(LOWORD(lParam), 96, static_cast<int>(Dpi())), ::MulDiv(HIWORD(lParam), 96, static_cast<int>(Dpi())));
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdFilter && HIWORD(wParam) == CBN_SELCHANGE) {
        if (files_ != nullptr) files_->FilterChanged();
        return 0;
      }
      if (HIWORD(wParam) == BN_CLICKED) {  // a button, or Esc as IDCANCEL
        pressed_(LOWORD(wParam));
        return 0;
      }
      break;
    case WM_CLOSE:
      pressed_(IDCANCEL);
      return 0;
    case WM_DPICHANGED: {
      // The controls take the window's font at the new DPI; the headings stay bold.
      const LRESULT result = Window::OnMessage(message, wParam, lParam);
      MakeBoldHeadings();
      return result;
    }
    default:
      break;
  }
  return Window::OnMessage(message, wParam, lParam);
}

}  // namespace zelmor::win32
