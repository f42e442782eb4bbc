#include "settings/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zelmor {

namespace {

constexpr const char* kProgramFolderName = "zelmor";

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string Joined(const std::string& base, const char* rel) {
  return (std::filesystem::path(base) / rel).lexically_normal().string();
}

std::string Base(const char* variable, const char* home, const char* underHome) {
  if (IsAbsolute(variable)) return variable;
  if (IsAbsolute(home)) return Joined(home, underHome);
  return {};
}

std::string AccountHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

// A settings path's folder, absolute and without "." or ".." parts.
std::filesystem::path FolderOf(const std::string& settingsPath) {
  return std::filesystem::absolute(settingsPath).lexically_normal().parent_path();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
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
  UserEnvironment env;
  env.xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
  env.xdgStateHome = std::getenv("XDG_STATE_HOME");
  env.home = std::getenv("HOME");
  std::string accountHome;
  if (!IsAbsolute(env.home)) {
    accountHome = AccountHome();
    env.home = accountHome.c_str();
  }
  return UserFoldersFor(env);
}

std::string JournalFolderFor(const std::string& settingsPath, const UserFolders& user) {
  const std::filesystem::path folder = FolderOf(settingsPath);
  if (!user.config.empty() && !user.state.empty()) {
    const std::filesystem::path config = std::filesystem::path(WithoutTrailingSlash(user.config)).lexically_normal();
    std::error_code ec;
    // The same folder reached through another path (a link on the way) counts too.
    if (folder == config || std::filesystem::equivalent(folder, config, ec)) {
      return Joined(user.state, kStateJournalFolderName);
    }
  }
  return (folder / kJournalFolderName).string();
}

std::string JournalFolderFor(const std::string& settingsPath) {
  return JournalFolderFor(settingsPath, CurrentUserFolders());
}

int MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::filesystem::path parent = std::filesystem::path(WithoutTrailingSlash(path)).parent_path();
  if (!parent.empty() && parent != std::filesystem::path(path)) {
    if (const int err = MakeFolders(parent.string(), mode)) return err;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) {
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  return errno;
}

}  // namespace zelmor
