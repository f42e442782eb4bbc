#include "engine/platform/Platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace zelmor::platform {

namespace {

int Errno() { return errno != 0 ? errno : EIO; }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int ReadAt(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::size_t LastSeparator(std::string_view path) { return path.rfind('/'); }

bool FitsInName(std::string_view text) { return text.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || IsAbsolutePath(name)) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string NativeSeparators(std::string path) { return path; }

bool SameNameText(std::string_view a, std::string_view b) { return a == b; }

namespace {

// Whether a folder finds one of its entries by that entry's name in another case, which
// it does not list: how a file system that tells nothing of itself (FUSE, a network
// share) shows that it ignores case. The entries of `folder`, or of the folder above it
// for `folder`'s own name, are looked at; none with a letter in it: false.
bool FindsNamesInAnotherCase(const std::string& folder) {
  const auto swapped = [](std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return name;
  };
  const auto probe = [&](const std::string& dir, const std::string& only) -> int {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) names.push_back(e.path().filename().string());
    if (error) return -1;
    for (const std::string& name : names) {
      if (!only.empty() && name != only) continue;
      const std::string other = swapped(name);
      if (other == name || std::find(names.begin(), names.end(), other) != names.end()) continue;
      struct stat st {};
      return ::lstat((dir + "/" + other).c_str(), &st) == 0 ? 1 : 0;
    }
    return -1;
  };
  if (const int found = probe(folder, {}); found >= 0) return found == 1;
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  const std::string name = (path.has_filename() ? path : path.parent_path()).filename().string();
  const std::string parent = (path.has_filename() ? path : path.parent_path()).parent_path().string();
  if (name.empty() || parent.empty()) return false;
  struct stat own {}, above {};
  if (::stat(folder.c_str(), &own) != 0 || ::stat(parent.c_str(), &above) != 0 || own.st_dev != above.st_dev) return false;
  return probe(parent, name) == 1;
}

}  // namespace

bool NamesIgnoreCase(const std::string& folder) {
  constexpr decltype(statfs::f_type) kFat = 0x4d44, kExFat = 0x2011BAB0;  // MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC
  // FUSE_SUPER_MAGIC, CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC: file systems that may ignore case
  // and do not say so.
  constexpr decltype(statfs::f_type) kFuse = 0x65735546, kCifs = static_cast<decltype(statfs::f_type)>(0xFF534D42),
                                     kSmb2 = static_cast<decltype(statfs::f_type)>(0xFE534D42);
  constexpr long kCaseFolded = 0x40000000;                                   // FS_CASEFOLD_FL
  struct statfs info {};
  const bool looked = ::statfs(folder.c_str(), &info) == 0;
  if (looked && (info.f_type == kFat || info.f_type == kExFat)) return true;
  if (looked && (info.f_type == kFuse || info.f_type == kCifs || info.f_type == kSmb2)) {
    return FindsNamesInAnotherCase(folder);
  }
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  long flags = 0;
  return fd.get() >= 0 && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & kCaseFolded) != 0;
}

std::string FoldedCase(std::string_view text) {
  // The letters of ASCII, which every such file system folds; beyond them they differ.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string CurrentFolder() {
  std::string dir(4096, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    dir.resize(dir.size() * 2);
  }
  dir.resize(dir.find('\0'));
  return dir;
}

int MakeCurrentFolder(const std::string& path) { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  const std::string whole = IsAbsolutePath(path) ? path : CurrentFolder() + "/" + path;
  // Only what cannot change where the path leads goes: "." parts and doubled separators.
  // A ".." stays for the system to resolve as it opens the path: after a link it leads to
  // the parent of the link's target, which no reading of the text can know.
  std::string out;
  std::size_t at = 0;
  bool endsInFolder = false;
  while (at <= whole.size()) {
    std::size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string_view part(whole.data() + at, slash - at);
    endsInFolder = part.empty() || part == ".";
    if (!endsInFolder) {
      out += '/';
      out += part;
    }
    at = slash + 1;
  }
  if (out.empty() || endsInFolder) out += '/';
  return out;
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int LookAt(const std::string& path, FileFacts& facts) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Errno();
  facts.regularFile = S_ISREG(st.st_mode);
  facts.folder = S_ISDIR(st.st_mode);
  facts.link = S_ISLNK(st.st_mode);
  facts.size = st.st_size;
  facts.modified = FileTime{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
  return 0;
}

int MakeFolder(const std::string& path, bool ownerOnly) {
  return ::mkdir(path.c_str(), ownerOnly ? 0700 : 0777) == 0 ? 0 : Errno();
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : Errno(); }

int ListNames(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

int ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Errno();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return 0;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

int ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t size, std::string& data) {
  data.assign(size, '\0');
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Errno();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd.get(), data.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return 0;
}

int ReadFileEnds(const std::string& path, std::size_t headSize, std::size_t tailSize, std::string& head,
                 std::string& tail, std::uint64_t& size) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Errno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Errno();
  if (!S_ISREG(st.st_mode)) return EINVAL;
  size = static_cast<std::uint64_t>(st.st_size);
  head.assign(std::min<std::uint64_t>(headSize, size), '\0');
  tail.assign(std::min<std::uint64_t>(tailSize, size), '\0');
  if (const int err = ReadAt(fd.get(), head.data(), head.size(), 0)) return err;
  return ReadAt(fd.get(), tail.data(), tail.size(), static_cast<off_t>(size - tail.size()));
}

namespace {

// The file that `path` leads to once every link in its last part is followed, as the
// system would follow them to open it; a link's relative target is taken from the link's
// own folder. Other parts of the path are left to the system.
int ThroughLinks(const std::string& path, std::string& file) {
  file = path;
  // The system's own bound on links followed in one lookup.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT ? 0 : Errno();  // a new file, made here
    if (!S_ISLNK(st.st_mode)) return 0;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
      if (n < 0) return Errno();
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) return ENOENT;
    const auto slash = file.rfind('/');
    file = IsAbsolutePath(target) || slash == std::string::npos ? target : file.substr(0, slash + 1) + target;
  }
  return ELOOP;
}

}  // namespace

int ReplaceWholeFile(const std::string& linkedPath, std::string_view data) {
  // A settings file that is a link stays one: the file it leads to is replaced.
  std::string path;
  if (const int err = ThroughLinks(linkedPath, path)) return err;
  std::string temp = path + kSavingInfix + "XXXXXX" + kSavingSuffix;
  const int fd = ::mkostemps(temp.data(), static_cast<int>(std::strlen(kSavingSuffix)), O_CLOEXEC);
  if (fd < 0) return Errno();
  // Held until the file is in place: a temporary that nobody holds is one left by a
  // replacement that was stopped (RemoveUnfinishedReplacements).
  ::flock(fd, LOCK_EX);
  int err = WriteAll(fd, data.data(), data.size());
  // A new file gets the usual permissions; an existing one keeps its own.
  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  if (err == 0 && ::fchmod(fd, mode) != 0) err = Errno();
  if (err == 0 && ::fsync(fd) != 0) err = Errno();
  if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = Errno();
  if (err != 0) ::unlink(temp.c_str());
  if (::close(fd) != 0 && err == 0) err = Errno();
  if (err != 0) return err;
  // The rename itself reaches the disk with its folder.
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

int RemoveUnfinishedReplacements(const std::string& linkedPath) {
  std::string path;
  if (ThroughLinks(linkedPath, path) != 0) return 0;
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) + kSavingInfix;
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return 0;
  std::vector<std::string> names;
  if (ListNames(folder, names) != 0) return 0;
  int removed = 0;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name, stem)) continue;
    const Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A replacement still at work holds its temporary.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::string SettingsTextFromBytes(std::string bytes, bool& lossy) {
  lossy = false;
  return bytes;
}
std::string SettingsBytesFromText(std::string text) { return text; }

int CutAndAppend(const std::string& path, std::uint64_t keep, std::string_view text) {
  const Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return Errno();
  if (::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0 || ::lseek(fd.get(), 0, SEEK_END) < 0) return Errno();
  if (const int err = WriteAll(fd.get(), text.data(), text.size())) return err;
  return ::fdatasync(fd.get()) == 0 ? 0 : Errno();
}

std::int64_t LocalTimeToUtc(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the rules in force on that day, not today's offset
  return static_cast<std::int64_t>(std::mktime(&local));
}

bool UtcToLocalTime(std::int64_t utcSeconds, CalendarTime& local) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return false;
  local = CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

bool Variable(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

std::string HomeFolder() {
  std::string home;
  if (Variable("HOME", home) && IsAbsolutePath(home)) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string ProgramFolder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

void RunThisThreadInBackground() {
  // On Linux a thread is scheduled on its own: pid 0 is the calling thread alone.
  const sched_param none{};
  if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0) ::setpriority(PRIO_PROCESS, 0, 19);
}

bool ProcessRunning(std::uint64_t process) {
  if (process == 0 || process > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 only asks: ESRCH says there is no such process; EPERM that there is one.
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool TerminalEscapes(std::FILE*) { return true; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

namespace {

std::atomic<void (*)()> g_stop{nullptr};

extern "C" void OnStopSignal(int) {
  if (auto stop = g_stop.load()) stop();
}

}  // namespace

void CallOnStopRequest(void (*stop)()) {
  g_stop.store(stop);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const char* ErrorMessage(int error) { return std::strerror(error); }

}  // namespace zelmor::platform
