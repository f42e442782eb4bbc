#include "app/DirectorySwitch.h"

#include "engine/platform/Platform.h"

namespace zelmor {

int CountDirectorySwitches(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const bool lead = text[i] == '-' || text[i] == '/';
    const bool letter = text[i + 1] == 'h' || text[i + 1] == 'H';
    const bool ends = i + 2 == text.size() || text[i + 2] == ' ';
    if (lead && letter && ends) ++count;
  }
  return count;
}

std::string CommandLineText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

void ApplyDirectorySwitch(std::string_view commandLine, const std::string& programFolder) {
  for (int n = CountDirectorySwitches(commandLine); n > 0; --n) {
    if (platform::MakeCurrentFolder(programFolder) != 0) return;
  }
}

}  // namespace zelmor
