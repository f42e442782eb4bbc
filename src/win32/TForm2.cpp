#include "win32/TForm2.h"

#include <commctrl.h>

#include "win32/ControlIds.h"

namespace zelmor::win32 {

namespace {

constexpr UINT_PTR kPollTimer = 1;

}  // namespace

TForm2::TForm2(HWND owner, std::function<void()> stop, std::function<ProgressShown()> poll)
    : stop_(std::move(stop)), poll_(std::move(poll)) {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  // A fixed dialog frame without any title-bar button: the window goes only when its run
  // ends.
  Create(L"ZelmorProgress", Wide(kProgressTitle), WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
         owner, CW_USEDEFAULT, CW_USEDEFAULT, 248, 160);
  // Label6 may break a long text into lines, of which its height shows the first; Label7
  // keeps one line. Each is as tall as a line of the Japanese UI faces.
  Label6 = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0, kIdLabel6, 4, 15, 240, 18);
  Label7 = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX | SS_ENDELLIPSIS, 0, kIdLabel7, 4, 34, 240, 18);
  // How far the run is, below the folder texts; the stop button below all.
  FilesText = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX | SS_ENDELLIPSIS, 0, kIdFilesText, 4, 52, 240, 18);
  BytesText = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0, kIdBytesText, 4, 70, 240, 18);
  TimeText = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0, kIdTimeText, 4, 88, 240, 18);
  ProgressBar = AddControl(PROGRESS_CLASSW, L"", PBS_SMOOTH, 0, kIdProgressBar, 12, 108, 224, 14);
  ::SendMessageW(ProgressBar, PBM_SETRANGE32, 0, 1000);
  Bt0 = AddControl(L"BUTTON", Wide(kProgressStopButton), BS_DEFPUSHBUTTON | WS_TABSTOP, 0, kIdBt0, 84, 128, 75, 25);
}

void TForm2::ShowProgressTexts(const ProgressShown& shown) {
  SetWindowTextUtf8(FilesText, shown.files);
  SetWindowTextUtf8(BytesText, shown.bytes);
  SetWindowTextUtf8(TimeText, shown.time);
  // Back and forth until the total is known.
  if (shown.barKnown == marquee_) {
    marquee_ = !shown.barKnown;
    LONG_PTR style = ::GetWindowLongPtrW(ProgressBar, GWL_STYLE);
    style = marquee_ ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    ::SetWindowLongPtrW(ProgressBar, GWL_STYLE, style);
    ::SendMessageW(ProgressBar, PBM_SETMARQUEE, marquee_ ? TRUE : FALSE, 30);
  }
  if (shown.barKnown) ::SendMessageW(ProgressBar, PBM_SETPOS, static_cast<WPARAM>(shown.permille), 0);
}

void TForm2::SetStatusText(const std::string& text) {
  SetWindowTextUtf8(Label6, text);
  // On screen before the walk goes on.
  ::UpdateWindow(hwnd_);
}

void TForm2::SetFolderText(const std::string& text) {
  SetWindowTextUtf8(Label7, text);
  ::UpdateWindow(hwnd_);
}

void TForm2::PlaceAndShow(HWND owner) {
  RECT r{};
  ::GetWindowRect(owner, &r);
  ::SetWindowPos(hwnd_, HWND_TOP, r.left + Scaled(100, Dpi()), r.top + Scaled(100, Dpi()), 0, 0, SWP_NOSIZE);
  // The texts of the run just begun, not those the last one ended with.
  if (poll_) ShowProgressTexts(poll_());
  ::SetTimer(hwnd_, kPollTimer, kPollInterval, nullptr);
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(Bt0);
}

void TForm2::Hide() {
  ::KillTimer(hwnd_, kPollTimer);
  ::ShowWindow(hwnd_, SW_HIDE);
}

void TForm2::Bt0Click() { stop_(); }

LRESULT TForm2::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdBt0 && HIWORD(wParam) == BN_CLICKED) {
        Bt0Click();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kPollTimer) {
        if (poll_) ShowProgressTexts(poll_());
        return 0;
      }
      break;
    case WM_CLOSE:
      // No close box; Alt+F4 must not take the window away from its run either.
      return 0;
    default:
      break;
  }
  return Window::OnMessage(message, wParam, lParam);
}

}  // namespace zelmor::win32
