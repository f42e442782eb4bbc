#include <objbase.h>

#include <exception>
#include <string>
#include <vector>

#include "app/DirectorySwitch.h"
#include "engine/platform/Platform.h"
#include "win32/TForm1.h"
#include "win32/Window.h"

int main(int argc, char** argv) {
  // The folder picker is a COM object of the shell, used from this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  try {
    std::vector<std::string> args = zelmor::platform::CommandLineArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    // Before the main window exists: it reads Zelmor.ini from the current folder, which
    // "-h" makes the program's own, as users who carry the program on a stick expect.
    zelmor::ApplyDirectorySwitch(zelmor::CommandLineText(static_cast<int>(pointers.size()), pointers.data()),
                                 zelmor::platform::ProgramFolder());
    zelmor::platform::RaiseOpenFileLimit();
    zelmor::win32::TForm1 form1({});
    form1.QuitOnClose();
    form1.Show();
    form1.NoticeCutRuns();
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // Tab and the arrow keys move between the controls of whichever window is active.
      HWND active = ::GetActiveWindow();
      if (active != nullptr && ::IsDialogMessageW(active, &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  } catch (const std::exception& e) {
    zelmor::win32::ShowErrorBox(nullptr, e.what());
  }
  ::CoUninitialize();
  return 0;
}
