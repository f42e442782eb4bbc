#include "win32/Window.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "engine/platform/WindowsText.h"

namespace zelmor::win32 {

std::wstring Wide(const std::string& utf8) { return platform::Wide(utf8); }
std::string Utf8(const std::wstring& wide) { return platform::Utf8(wide); }

std::string WindowTextUtf8(HWND hwnd) {
  // One more than the length, for the terminating null; the resize below cuts the text to the
  // characters actually copied.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

void SetWindowTextUtf8(HWND hwnd, const std::string& text) { ::SetWindowTextW(hwnd, Wide(text).c_str()); }

// MulDiv rounds to the nearest pixel: 15 at 120 DPI is 18.75 and gives 19.
int Scaled(int designed, UINT dpi) { return ::MulDiv(designed, static_cast<int>(dpi), 96); }

namespace {

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Being called at all means the face exists, so zero ends the enumeration at the first match.
  return 0;
}

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  // With this character set the face is found whichever character sets it supports.
  wanted.lfCharSet = DEFAULT_CHARSET;
  ::lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC dc = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, dc);
  return found;
}

}  // namespace

std::wstring WindowFontFace() {
  // The faces Japanese Windows draws its own windows in, newest first.
  for (const wchar_t* face : {L"Meiryo UI", L"Yu Gothic UI", L"MS UI Gothic"}) {
    if (FaceInstalled(face)) return face;
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return metrics.lfMessageFont.lfFaceName;
  // Reached only when none of the three faces is installed and the system metrics can't be read.
  return L"MS Shell Dlg 2";
}

// The negative height asks for the height of the characters without internal leading: -12 at 96
// DPI, -18 at 144. The face is looked up once per process, so one installed later isn't noticed
// until the next start.
HFONT MakeWindowFont(UINT dpi) {
  static const std::wstring face = WindowFontFace();
  LOGFONTW font{};
  // The controls were laid out for a face 12 pixels high at 96 DPI.
  font.lfHeight = -Scaled(12, dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  ::lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
  return ::CreateFontIndirectW(&font);
}

void ShowErrorBox(HWND owner, const std::string& message) {
  ::MessageBoxW(owner, Wide(message).c_str(), L"エラー", MB_OK | MB_ICONERROR);
}

bool ServeDialogKeys(MSG& msg) {
  HWND active = ::GetActiveWindow();
  return active != nullptr && ::IsDialogMessageW(active, &msg) != FALSE;
}

Window::~Window() {
  // Clearing the user data first sends the messages of the destruction to the default procedure
  // instead of an object already half destroyed. The font goes after the window whose controls use
  // it. A window destroyed earlier has left hwnd_ null and is skipped.
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (font_ != nullptr) ::DeleteObject(font_);
}

void Window::Create(const wchar_t* className, const std::wstring& title, DWORD style, DWORD exStyle, HWND owner,
                    int x, int y, int clientWidth, int clientHeight) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  // Windows that share a class name share one registration; only the first registers it.
  if (!::GetClassInfoExW(instance, className, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = className;
    if (::RegisterClassExW(&wc) == 0) throw std::runtime_error("RegisterClassExW failed");
  }
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  // Made at the designed size for 96 DPI; the real DPI is known once the window exists
  // on its monitor.
  hwnd_ = ::CreateWindowExW(exStyle, className, title.c_str(), style, x, y, clientWidth, clientHeight, owner, nullptr,
                            instance, this);
  // Messages already reach OnMessage during the call above, while font_ is still null and dpi_
  // still 96.
  if (hwnd_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
  dpi_ = ::GetDpiForWindow(hwnd_);
  // A DPI of zero would scale every size to nothing.
  if (dpi_ == 0) dpi_ = 96;
  font_ = MakeWindowFont(dpi_);
  // The creation call took the client size as the outer size; this adds the frame and applies the
  // DPI.
  ResizeFrame();
}

HWND Window::AddControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle, int id, int x,
                        int y, int w, int h) {
  HWND control = ::CreateWindowExW(exStyle, className, text.c_str(), style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                   Scaled(x, dpi_), Scaled(y, dpi_), Scaled(w, dpi_), Scaled(h, dpi_), hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                   nullptr);
  if (control == nullptr) throw std::runtime_error("CreateWindowExW failed for a control");
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // Recorded as designed, not as scaled, for PlaceControls to work from.
  placed_.push_back({control, RECT{x, y, x + w, y + h}});
  return control;
}

void Window::MoveControl(HWND control, int x, int y, int w, int h) {
  for (Placed& p : placed_) {
    // Without the new record, the next DPI change would put the control back at its old place.
    if (p.hwnd == control) p.designed = RECT{x, y, x + w, y + h};
  }
  ::MoveWindow(control, Scaled(x, dpi_), Scaled(y, dpi_), Scaled(w, dpi_), Scaled(h, dpi_), TRUE);
}

void Window::SetClientSize(int clientWidth, int clientHeight) {
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  ResizeFrame();
}

// The adjusted rectangle starts at negative coordinates, so the outer size is the difference of
// its edges. The position stays as it is, and the window is taken to have no menu.
void Window::ResizeFrame() {
  RECT r{0, 0, Scaled(clientWidth_, dpi_), Scaled(clientHeight_, dpi_)};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  ::AdjustWindowRectExForDpi(&r, style, FALSE, exStyle, dpi_);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::PlaceControls() {
  for (const Placed& p : placed_) {
    ::SendMessageW(p.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    ::MoveWindow(p.hwnd, Scaled(p.designed.left, dpi_), Scaled(p.designed.top, dpi_),
                 Scaled(p.designed.right - p.designed.left, dpi_), Scaled(p.designed.bottom - p.designed.top, dpi_),
                 TRUE);
  }
}

namespace {

bool IsPushButton(HWND control) {
  return (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

}  // namespace

int Window::LineHeight() const {
  HDC dc = ::GetDC(hwnd_);
  HGDIOBJ old = ::SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd_, dc);
  return ::MulDiv(metrics.tmHeight, 96, static_cast<int>(dpi_));
}

void Window::SetDefaultButton(int id) {
  defaultButton_ = id;
  ShowAsDefault(ButtonForEnter());
}

void Window::FocusControl(HWND control) {
  ::SetFocus(control);
  ShowAsDefault(ButtonForEnter());
}

int Window::ButtonForEnter() const {
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(hwnd_, focus) && IsPushButton(focus)) return ::GetDlgCtrlID(focus);
  return defaultButton_;
}

void Window::ShowAsDefault(int id) {
  for (const Placed& p : placed_) {
    if (!IsPushButton(p.hwnd)) continue;
    const DWORD style = ::GetDlgCtrlID(p.hwnd) == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((static_cast<DWORD>(::GetWindowLongPtrW(p.hwnd, GWL_STYLE)) & BS_TYPEMASK) != style) {
      ::SendMessageW(p.hwnd, BM_SETSTYLE, style, TRUE);
    }
  }
}

LRESULT Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The window is no dialog, yet its keys are served by the dialog manager
  // (ServeDialogKeys), which asks it what a dialog would answer: which button Enter
  // presses, and where the focus goes from a control that takes Tab itself (a
  // multi-line field sends WM_NEXTDLGCTL).
  switch (message) {
    case DM_GETDEFID: {
      const int id = ButtonForEnter();
      return id != 0 ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
      // Sent as the focus moves onto a button or off it: the button Enter presses is
      // drawn as the default.
      ShowAsDefault(ButtonForEnter());
      return TRUE;
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(lParam) != 0
                        ? reinterpret_cast<HWND>(wParam)
                        : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wParam != 0 ? TRUE : FALSE);
      if (target != nullptr) FocusControl(target);
      return 0;
    }
    default:
      break;
  }
  if (message == WM_DPICHANGED) {
    // Moved to a monitor of another scale: the same design at the new scale.
    dpi_ = HIWORD(wParam);
    HFONT old = font_;
    font_ = MakeWindowFont(dpi_);
    PlaceControls();
    if (old != nullptr) ::DeleteObject(old);
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    ResizeFrame();
    return 0;
  }
  return Default(message, wParam, lParam);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set before CreateWindowExW returns, because OnMessage and Default already use it for the
    // messages sent during creation.
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE, or after the user data was cleared, have no object to
  // go to.
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // This is the window's last message. It bypasses OnMessage, and the null handle tells the
    // destructor and callers of Handle that the window is gone.
    self->hwnd_ = nullptr;
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (const std::exception& e) {
    // The exception must not travel on through the system code that called this procedure, so it
    // ends here and the message counts as handled.
    ShowErrorBox(hwnd, e.what());
    return 0;
  }
}

}  // namespace zelmor::win32
