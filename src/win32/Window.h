#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace zelmor::win32 {

// UTF-8 texts of the layers below to and from the UTF-16 of the controls.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string WindowTextUtf8(HWND hwnd);
void SetWindowTextUtf8(HWND hwnd, const std::string& text);

// Pixels laid out for 96 dots per inch, at the window's own dots per inch.
int Scaled(int designed, UINT dpi);

// The windows' font at a given DPI: the system's Japanese UI face, 12 pixels at 96 DPI.
// The caller owns the font.
HFONT MakeWindowFont(UINT dpi);
// The face MakeWindowFont takes: the first of Meiryo UI, Yu Gothic UI and MS UI Gothic
// that is installed, else the face of the system's message font.
std::wstring WindowFontFace();

// The box for an error that reached the message loop: the message of the error, an
// error icon, over `owner`.
void ShowErrorBox(HWND owner, const std::string& message);

// The keys that move between controls and press buttons (Tab, the arrows, Enter, Esc,
// Space on a button), served for whichever of this thread's windows is active, as a
// dialog's are. True when `msg` was such a key and has been handled.
bool ServeDialogKeys(MSG& msg);

// A top-level window of this program. The window procedure hands every message to
// OnMessage; an exception that escapes it is shown in the error box and the message loop
// goes on. The controls are placed at their designed rectangles scaled for the window's
// DPI, and placed anew when the window moves to a monitor of another DPI.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND Handle() const { return hwnd_; }
  UINT Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }
  // The height of a line of the window's face, in designed (96 DPI) pixels.
  int LineHeight() const;
  // Moves the keyboard focus to `control`, as Tab would.
  void FocusControl(HWND control);

 protected:
  // Creates the window with a client area of `clientWidth` × `clientHeight` designed
  // pixels at the designed screen position.
  void Create(const wchar_t* className, const std::wstring& title, DWORD style, DWORD exStyle, HWND owner, int x,
              int y, int clientWidth, int clientHeight);
  // A control at its designed rectangle in the client area.
  HWND AddControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle, int id, int x,
                  int y, int w, int h);
  // Gives the client area a new designed size; the window's frame grows around it.
  void SetClientSize(int clientWidth, int clientHeight);
  void MoveControl(HWND control, int x, int y, int w, int h);
  // The button that Enter presses while the focus is on no button (0: none). A button
  // with the focus is the one Enter presses, and it is drawn as the default meanwhile.
  void SetDefaultButton(int id);

  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }

  HWND hwnd_ = nullptr;

 private:
  struct Placed {
    HWND hwnd;
    RECT designed;
  };
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void PlaceControls();
  void ResizeFrame();
  // The button Enter presses now: the focused push button, else the default one.
  int ButtonForEnter() const;
  // Draws `id` as the default button and every other push button as a plain one.
  void ShowAsDefault(int id);

  std::vector<Placed> placed_;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HBRUSH background_ = nullptr;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  int defaultButton_ = 0;
};

}  // namespace zelmor::win32
