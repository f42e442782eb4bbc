#include "app/StartOptions.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zelmor {

namespace {

constexpr std::string_view kSettingsFolderOption = "--settings-folder";

}  // namespace

StartOptions ParseStartOptions(int argc, const char* const* argv) {
  StartOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      options.version = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == kSettingsFolderOption) {
      options.settingsFolder = std::string();
    } else if (arg.size() > kSettingsFolderOption.size() && arg.substr(0, kSettingsFolderOption.size()) == kSettingsFolderOption &&
               arg[kSettingsFolderOption.size()] == '=') {
      options.settingsFolder = std::string(arg.substr(kSettingsFolderOption.size() + 1));
      // "--settings-folder=" with nothing after it is a mistake, not the bare option.
      if (options.settingsFolder->empty()) options.error = "--settings-folder=: no folder named";
    } else if (arg.substr(0, 2) == "--" && options.error.empty()) {
      // A long option that Zelmor does not know is a mistake to be told, never one to pass
      // over: the user meant something by it. Other texts, "-h" and the toolkit's own
      // options ("-style") among them, keep their meaning.
      options.error = "unknown option " + std::string(arg) + " (zelmor --help lists the options)";
    }
  }
  return options;
}

std::string StartHelpText() {
  return "Usage: zelmor [--settings-folder[=DIR]] [-h]\n"
         "       zelmor --version | --help\n"
         "\n"
         "Gathers files of chosen extensions from folder trees into one folder, with serial\n"
         "names, in a window. The settings file Zelmor.ini is kept in the folder Zelmor was\n"
         "started in; run journals in the folder Zelmor.journal beside it.\n"
         "\n"
         "  --settings-folder      keep Zelmor.ini in $XDG_CONFIG_HOME/zelmor (by default\n"
         "                         ~/.config/zelmor) and the run journals in\n"
         "                         $XDG_STATE_HOME/zelmor/journal (by default\n"
         "                         ~/.local/state/zelmor/journal); the desktop menu starts\n"
         "                         Zelmor this way\n"
         "  --settings-folder=DIR  keep Zelmor.ini in DIR, the journals in DIR/Zelmor.journal\n"
         "  -h                     keep Zelmor.ini in the program's own folder\n"
         "  --version              print the version and the license and exit\n"
         "  --help                 print this text and exit\n"
         "\n"
         "A missing settings folder is made. zelmor-run(1) performs runs without the window.\n";
}

std::string PrepareSettingsFolder(const std::string& option, const UserFolders& user) {
  std::string folder = option;
  bool ownerOnly = false;
  if (folder.empty()) {
    if (user.config.empty()) {
      throw std::runtime_error(
          "--settings-folder: the user's configuration folder is unknown: neither HOME nor XDG_CONFIG_HOME "
          "names an absolute folder");
    }
    folder = user.config;
    ownerOnly = true;  // the user's own configuration, as the base directory rules ask
  }
  folder = std::filesystem::absolute(folder).lexically_normal().string();
  if (const int err = MakeFolders(folder, ownerOnly)) {
    throw std::runtime_error("--settings-folder: cannot use the folder " + folder + ": " + std::strerror(err));
  }
  return folder;
}

}  // namespace zelmor
