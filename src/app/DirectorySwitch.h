#pragma once

#include <string>
#include <string_view>

namespace zelmor {

// How often the switch "-h" or "/h" (letter in either case, followed by a blank or the
// end) occurs anywhere in the command-line text.
int CountDirectorySwitches(std::string_view commandLine);

// The command-line text after the program's own name: the arguments joined by blanks.
std::string CommandLineText(int argc, const char* const* argv);

// Makes `programFolder` the current directory once for every switch in the text;
// a failure leaves the current directory as it is.
void ApplyDirectorySwitch(std::string_view commandLine, const std::string& programFolder);

}  // namespace zelmor
