#include "settings/UserFolders.h"

#include <cerrno>
#include <filesystem>

#include "engine/platform/Platform.h"
#include "engine/platform/Utf8Path.h"

namespace zelmor {

namespace {

constexpr const char* kProgramFolderName = "zelmor";

bool IsAbsolute(const char* path) { return path != nullptr && platform::IsAbsolutePath(path); }

std::string Joined(const std::string& base, const char* rel) {
  return platform::Utf8FromPath((platform::PathFromUtf8(base) / rel).lexically_normal());
}

std::string Base(const char* variable, const char* home, const char* underHome) {
  if (IsAbsolute(variable)) return variable;
  if (IsAbsolute(home)) return Joined(home, underHome);
  return {};
}

// A settings path's folder, absolute and without "." or ".." parts: the folder where the
// system finds the file.
std::filesystem::path FolderOf(const std::string& settingsPath) {
  const std::filesystem::path absolute = platform::PathFromUtf8(platform::AbsolutePath(settingsPath));
#ifndef _WIN32
  // ".." after a link leads to the link target's parent, not to the folder the text
  // names: the system resolves such a path, which then names no link on its way.
  for (const auto& part : absolute) {
    if (part != "..") continue;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (!error) return resolved.parent_path();
    break;
  }
#endif
  return absolute.lexically_normal().parent_path();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && platform::IsSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

UserFolders UserFoldersFor(const UserEnvironment& env) {
  UserFolders folders;
  const std::string config = Base(env.xdgConfigHome, env.home, ".config");
  const std::string state = Base(env.xdgStateHome, env.home, ".local/state");
  if (!config.empty()) folders.config = Joined(config, kProgramFolderName);
  if (!state.empty()) folders.state = Joined(state, kProgramFolderName);
  return folders;
}

UserFolders CurrentUserFolders() {
#ifdef _WIN32
  // Windows keeps a user's settings in the roaming application data folder and what a
  // program writes for itself on this machine in the local one.
  UserFolders folders;
  std::string roaming, local;
  if (platform::Variable("APPDATA", roaming) && platform::IsAbsolutePath(roaming)) {
    folders.config = platform::JoinPath(roaming, "Zelmor");
  }
  if (platform::Variable("LOCALAPPDATA", local) && platform::IsAbsolutePath(local)) {
    folders.state = platform::JoinPath(local, "Zelmor");
  }
  return folders;
#else
  std::string config, state;
  const std::string home = platform::HomeFolder();
  UserEnvironment env;
  if (platform::Variable("XDG_CONFIG_HOME", config)) env.xdgConfigHome = config.c_str();
  if (platform::Variable("XDG_STATE_HOME", state)) env.xdgStateHome = state.c_str();
  env.home = home.c_str();
  return UserFoldersFor(env);
#endif
}

std::string JournalFolderFor(const std::string& settingsPath, const UserFolders& user) {
  const std::filesystem::path folder = FolderOf(settingsPath);
  if (!user.config.empty() && !user.state.empty()) {
    const std::filesystem::path config = platform::PathFromUtf8(WithoutTrailingSlash(user.config)).lexically_normal();
    // The same folder reached through another path (a link on the way) counts too.
    if (folder == config || platform::SameFolder(platform::Utf8FromPath(folder), platform::Utf8FromPath(config))) {
      return Joined(user.state, kStateJournalFolderName);
    }
  }
  return platform::Utf8FromPath(folder / kJournalFolderName);
}

std::string JournalFolderFor(const std::string& settingsPath) {
  return JournalFolderFor(settingsPath, CurrentUserFolders());
}

RunJournals JournalsFor(const std::string& settingsPath) {
  const std::string name = platform::Utf8FromPath(platform::PathFromUtf8(platform::AbsolutePath(settingsPath)).filename());
  RunJournals journals(JournalFolderFor(settingsPath), name);
  journals.storesNextSerial = true;
  return journals;
}

int MakeFolders(const std::string& path, bool ownerOnly) {
  if (path.empty()) return ENOENT;
  platform::FileFacts facts;
  if (platform::IsFolder(path)) return 0;
  if (platform::LookAt(path, facts) == 0) return ENOTDIR;
  const std::string trimmed = WithoutTrailingSlash(path);
  const std::size_t slash = platform::LastSeparator(trimmed);
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = trimmed.substr(0, slash);
    // A drive's root ("C:") is there or is not; it is never made.
    if (parent != path && !(parent.size() == 2 && parent[1] == ':')) {
      if (const int err = MakeFolders(parent, ownerOnly)) return err;
    }
  }
  const int err = platform::MakeFolder(path, ownerOnly);
  if (err == 0 || err == EEXIST) return platform::IsFolder(path) ? 0 : ENOTDIR;
  return err;
}

}  // namespace zelmor
