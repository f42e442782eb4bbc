#pragma once

#include <optional>
#include <string>

#include "settings/UserFolders.h"

namespace zelmor {

// What the command line asks of a start beyond the "-h" switch. A long option ("--...")
// that is none of these is a mistake; any other text keeps the meaning it always had: none.
struct StartOptions {
  bool version = false;
  bool help = false;
  // --settings-folder: empty for the bare option (the user's configuration folder),
  // else the folder given with "=".
  std::optional<std::string> settingsFolder;
  std::string error;  // a mistake in the options, for the user; empty when there is none
};

StartOptions ParseStartOptions(int argc, const char* const* argv);

// The text of "zelmor --help".
std::string StartHelpText();

// The folder Zelmor.ini is kept in for the option: the user's configuration folder for
// the bare option, else the folder named (relative to the current folder). The folder is
// made when it is missing. Throws std::runtime_error with a message for the user when
// there is no such folder and it cannot be made.
std::string PrepareSettingsFolder(const std::string& option, const UserFolders& user);

}  // namespace zelmor
