#pragma once

#include <string>

#include "engine/journal/RunJournals.h"

namespace zelmor {

// Where a desktop user's programs keep their files: Zelmor.ini in `config`, run journals
// in `state`/journal. Empty when the user's home cannot be found.
struct UserFolders {
  std::string config;  // $XDG_CONFIG_HOME/zelmor, by default ~/.config/zelmor
  std::string state;   // $XDG_STATE_HOME/zelmor, by default ~/.local/state/zelmor
};

// The variables the folders are made from; a null pointer is an unset variable.
struct UserEnvironment {
  const char* xdgConfigHome = nullptr;
  const char* xdgStateHome = nullptr;
  const char* home = nullptr;
};

// The folders for these variables. A base variable counts only when it holds an absolute
// path; otherwise the default under the home folder stands in.
UserFolders UserFoldersFor(const UserEnvironment& env);
// The folders of this process: its environment, and for a missing HOME the home folder
// of the user's account.
UserFolders CurrentUserFolders();

// The folder of run journals kept for a settings file: the state folder's journal folder
// for the settings file of the user's configuration folder, the folder Zelmor.journal
// beside any other.
inline constexpr const char* kJournalFolderName = "Zelmor.journal";
inline constexpr const char* kStateJournalFolderName = "journal";
std::string JournalFolderFor(const std::string& settingsPath, const UserFolders& user);
std::string JournalFolderFor(const std::string& settingsPath);
// The journals of a settings file's runs: its journal folder, and its own name, which
// tells its journals from those of other settings files sharing the folder. Its runs
// store their next serial in it.
RunJournals JournalsFor(const std::string& settingsPath);

// Makes a folder and the missing folders above it, each new one readable by its owner
// only with ownerOnly. Returns 0 when the folder exists afterwards, else an errno value.
int MakeFolders(const std::string& path, bool ownerOnly);

}  // namespace zelmor
