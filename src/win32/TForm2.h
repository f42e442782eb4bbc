#pragma once

#include <functional>
#include <string>

#include "model/ProgressTexts.h"
#include "win32/Window.h"

namespace zelmor::win32 {

// The progress window: which listed folder a run walks, the folder it entered last, how
// far the run is (files, bytes copied, time, a bar), and the stop button 中断. Made hidden once and kept for the program's life; each run shows
// it and its end hides it.
class TForm2 : public Window {
 public:
  // `owner`: the main window, which it stays over. `stop` is what 中断 asks for; `poll`
  // tells how far the run is, asked a few times a second while the window is shown.
  TForm2(HWND owner, std::function<void()> stop, std::function<ProgressShown()> poll);

  void SetStatusText(const std::string& text);
  void SetFolderText(const std::string& text);
  // Places the window 100 pixels right of and below the owner's outer top-left corner
  // and brings it to the front.
  void PlaceAndShow(HWND owner);
  void Hide();
  void ShowProgressTexts(const ProgressShown& shown);

  static constexpr UINT kPollInterval = 250;  // milliseconds

  HWND Label6 = nullptr;
  HWND Label7 = nullptr;
  HWND FilesText = nullptr;
  HWND BytesText = nullptr;
  HWND TimeText = nullptr;
  HWND ProgressBar = nullptr;
  HWND Bt0 = nullptr;

 protected:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Bt0Click();

  std::function<void()> stop_;
  std::function<ProgressShown()> poll_;
  bool marquee_ = false;
};

}  // namespace zelmor::win32
