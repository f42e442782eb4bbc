#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/FileList.h"
#include "model/MainModel.h"
#include "win32/FileListControl.h"
#include "win32/Window.h"

namespace zelmor::win32 {

// A window of texts under headings with a row of buttons: 抽出結果 and 抽出の確認. Every
// text is a read-only field, so that it can be selected and copied; a short text is as
// tall as its wrapped lines, a list has a fixed height and scrolls. A last section may be
// the list of every file (FileListControl), with its filter box: the window then opens
// with room for about twenty of its rows, and can be resized, the list taking the room.
class TextWindow : public Window {
 public:
  struct Section {
    std::string heading;  // empty: none
    std::string text;
    int id;
    bool list = false;
    int listLines = 8;  // the lines a list shows without scrolling
    std::shared_ptr<FileList> files = nullptr;  // the list of files, with `id` for the list view; last only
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
  // The client area's size, in pixels at 96 DPI; and a size to take instead of its own
  // (none when 0 × 0), which the list of files fills.
  WindowSize ClientSize() const;
  void OpenAt(const WindowSize& size);
  // Moves the window as little as needed for it to lie within the screen's work area.
  void KeepWithinWorkArea();
  // The list of files; null when the window has none.
  FileListControl* Files() const { return files_.get(); }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The height of `text` wrapped at `width`, in designed pixels.
  int TextHeight(const std::string& text, int width) const;
  // Sets the tab stops of a list of lines whose fields are parted by tabs, so that each
  // column starts at one place, clear of the widest field before it.
  void LineUpColumns(HWND list, const std::string& text) const;
  // The window's font in bold, for the headings, at the window's DPI.
  void MakeBoldHeadings();

  // Places the list of files and what lies under it for a client area of `width` ×
  // `height` designed pixels.
  void LayOut(int width, int height);

  std::function<void(int)> pressed_;
  HFONT bold_ = nullptr;
  std::vector<HWND> headings_;
  std::unique_ptr<FileListControl> files_;
  // With a list of files: its designed top, and the controls laid out anew as the
  // window's size changes, with their designed places.
  int filesTop_ = 0;
  HWND filesView_ = nullptr;
  HWND shown_ = nullptr;
  struct Placed {
    HWND control;
    int x;
    bool right;  // placed from the right edge
  };
  std::vector<Placed> buttons_;
};

}  // namespace zelmor::win32
