#include <objbase.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "ZelmorVersion.h"
#include "app/DirectorySwitch.h"
#include "engine/platform/Platform.h"
#include "win32/TForm1.h"
#include "win32/Window.h"

namespace {

// A program of the window subsystem has no console of its own: the text goes to the output
// it was given (a pipe or a file), else to the console of the prompt it was started from,
// else into a box.
void ShowVersion() {
  const std::string text = zelmor::VersionText("zelmor") + "\n";
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE &&
      ::WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) &&
      written == lines.size()) {
    return;
  }
  ::MessageBoxW(nullptr, zelmor::win32::Wide(text).c_str(), L"Zelmor", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int main(int argc, char** argv) {
  // The folder picker is a COM object of the shell, used from this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  try {
    std::vector<std::string> args = zelmor::platform::CommandLineArguments(argc, argv);
    if (args.size() > 1 && std::find(std::next(args.begin()), args.end(), "--version") != args.end()) {
      ShowVersion();
      ::CoUninitialize();
      return 0;
    }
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
      if (zelmor::win32::ServeDialogKeys(msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  } catch (const std::exception& e) {
    zelmor::win32::ShowErrorBox(nullptr, e.what());
  }
  ::CoUninitialize();
  return 0;
}
