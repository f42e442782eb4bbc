#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/Window.h"

namespace zelmor::win32 {

// A window of texts under headings with a row of buttons: 抽出結果 and 抽出の確認. Every
// text is a read-only field, so that it can be selected and copied; a short text is as
// tall as its wrapped lines, a list has a fixed height and scrolls.
class TextWindow : public Window {
 public:
  struct Section {
    std::string heading;  // empty: none
    std::string text;
    int id;
    bool list = false;
    int listLines = 8;  // the lines a list shows without scrolling
  };
  struct Button {
    std::string text;
    int id;
    bool right = true;  // at the right end of the row, else at the left
    bool enabled = true;
  };
  // `pressed` gets the identifier of a pressed button, or IDCANCEL when the window is
  // closed through its title bar or Esc.
  TextWindow(const wchar_t* className, const std::string& title, HWND owner, int width,
             const std::vector<Section>& sections, const std::vector<Button>& buttons,
             std::function<void(int)> pressed);
  ~TextWindow() override;

  HWND Control(int id) const { return ::GetDlgItem(hwnd_, id); }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The height of `text` wrapped at `width`, in designed pixels.
  int TextHeight(const std::string& text, int width) const;
  // The window's font in bold, for the headings, at the window's DPI.
  void MakeBoldHeadings();

  std::function<void(int)> pressed_;
  HFONT bold_ = nullptr;
  std::vector<HWND> headings_;
};

}  // namespace zelmor::win32
