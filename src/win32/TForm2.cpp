#include "win32/TForm2.h"

#include "win32/ControlIds.h"

namespace zelmor::win32 {

TForm2::TForm2(HWND owner, std::function<void()> stop) : stop_(std::move(stop)) {
  // A fixed dialog frame without any title-bar button: the window goes only when its run
  // ends.
  Create(L"ZelmorProgress", L"抽出経過", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
         owner, CW_USEDEFAULT, CW_USEDEFAULT, 248, 86);
  // Label6 may break a long text into lines, of which its height shows the first; Label7
  // keeps one line. Each is as tall as a line of the Japanese UI faces.
  Label6 = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX, 0, kIdLabel6, 4, 15, 240, 18);
  Label7 = AddControl(L"STATIC", L"", SS_CENTER | SS_NOPREFIX | SS_ENDELLIPSIS, 0, kIdLabel7, 4, 34, 240, 18);
  Bt0 = AddControl(L"BUTTON", L"中断", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, kIdBt0, 84, 56, 75, 25);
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
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(Bt0);
}

void TForm2::Hide() { ::ShowWindow(hwnd_, SW_HIDE); }

void TForm2::Bt0Click() { stop_(); }

LRESULT TForm2::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdBt0 && HIWORD(wParam) == BN_CLICKED) {
        Bt0Click();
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
