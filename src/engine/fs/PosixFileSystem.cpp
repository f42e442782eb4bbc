#include "engine/fs/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace zelmor::fs {

namespace {

// Where the fields of a getdents64 record lie: inode (8 bytes), offset (8), record
// length (2), type (1), then the name up to its NUL.
constexpr std::size_t kDirentNumber = 0;
constexpr std::size_t kDirentLength = 16;
constexpr std::size_t kDirentType = 18;
constexpr std::size_t kDirentName = 19;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int Errno() { return errno != 0 ? errno : EIO; }

class FdReader final : public FileReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  int Read(unsigned char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return Errno();
    }
  }
  int Skip(std::uint64_t bytes) override {
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EOVERFLOW;
    return ::lseek(fd_.get(), static_cast<off_t>(bytes), SEEK_CUR) < 0 ? Errno() : 0;
  }

 private:
  Fd fd_;
};

EntryKind KindFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// Splits "a/b/name" into its folder part "a/b" (empty for a bare name) and "name".
void SplitPath(const std::string& path, std::string& folder, std::string& leaf) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    leaf = path;
  } else {
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Files at least this large are worth an attempt to share their blocks; copy_file_range
// shares them too where the file system can, so small files go straight to it.
constexpr off_t kCloneWorthBytes = 256 * 1024;

// Reads all of `size` bytes at `at`, or says why not (kChangedWhileCopied at an early end).
int ReadFully(int fd, char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) return kChangedWhileCopied;
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return 0;
}

// Reads the durable copy back from the disk, not from the cache, and compares it with
// its source byte for byte. A plain comparison needs both files read once, as hashing
// them would, and cannot take two different files for equal.
int CompareWithSource(int src, int copy, off_t size) {
  // Its pages are clean after the sync that made it durable and are dropped; the reads
  // below reach the disk.
  ::posix_fadvise(copy, 0, 0, POSIX_FADV_DONTNEED);
  constexpr std::size_t kChunk = 1 << 20;
  static thread_local std::vector<char> a(kChunk), b(kChunk);
  for (off_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(kChunk, size - at));
    if (const int err = ReadFully(src, a.data(), n, at)) return err;
    if (const int err = ReadFully(copy, b.data(), n, at)) return err == kChangedWhileCopied ? kCopyDiffers : err;
    if (std::memcmp(a.data(), b.data(), n) != 0) return kCopyDiffers;
    at += static_cast<off_t>(n);
  }
  // Nothing beyond the end either.
  char extra = 0;
  const ssize_t more = ::pread(copy, &extra, 1, size);
  if (more < 0) return Errno();
  return more == 0 ? 0 : kCopyDiffers;
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = st.st_size;
  id.modified = FileTime{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
  id.changed = FileTime{st.st_ctim.tv_sec, static_cast<std::int32_t>(st.st_ctim.tv_nsec)};
  return id;
}

// Gives the unnamed file `fd` the name `leaf` in `dir`, never replacing an entry.
int PublishUnnamed(int fd, int dir, const std::string& leaf) {
  if (::linkat(fd, "", dir, leaf.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return Errno();
  // Without CAP_DAC_READ_SEARCH the file is linked through its /proc entry.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, dir, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return Errno();
}

// Whether a failed rename without replacing says that the file system has no way to do
// it (no rename flags, no hard links: FUSE without them), rather than why this one file
// could not go.
bool LacksNoReplace(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// The reason a name could not be given: file systems that refuse a name say so in
// several ways (EINVAL from FAT, ENOENT from exFAT and EPERM from FAT through FUSE,
// EILSEQ), which read as
// other faults; for a name such a file system refuses, they mean the name.
int NameReason(int error, const std::string& leaf) {
  return (error == EINVAL || error == ENOENT || error == EILSEQ || error == EPERM) && NameWindowsRefuses(leaf)
             ? kNameRefused
             : error;
}

// Whether a refused change of permission bits says that the file system keeps none (FAT
// through FUSE has no chmod at all): the copy then has the bits the file system gives
// every file, as any copy there would.
bool KeepsNoModes(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

bool SameEmptyFile(const struct stat& now, const struct stat& reserved) {
  return S_ISREG(now.st_mode) && now.st_dev == reserved.st_dev && now.st_ino == reserved.st_ino && now.st_size == 0;
}

// Removes a reservation that was not used, only while its name leads to it, still empty.
void DropReservation(int dir, const std::string& leaf, const struct stat& reserved) {
  struct stat now {};
  if (::fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameEmptyFile(now, reserved)) {
    ::unlinkat(dir, leaf.c_str(), 0);
  }
}

// A rename or a deletion of a file just closed, where a Samba share refuses both for a
// file still open: FUSE passes a close on to its server after close(2) has returned, so
// the share may still hold the file for some milliseconds. Tried again while the answer
// is EBUSY, for a second at the most. 0 or the last errno.
template <typename Call>
int WhileBusy(Call call) {
  int err = call() == 0 ? 0 : errno;
  for (int i = 0; err == EBUSY && i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    err = call() == 0 ? 0 : errno;
  }
  return err;
}

std::atomic<unsigned> g_tempCounter{0};

// Locks a temporary just made, and tells whether its name still leads to it.
bool HoldTemporary(int fd, int folder, const std::string& name) {
  struct stat held {}, now {};
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
         ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
         now.st_ino == held.st_ino;
}

// Whether syncfs(2) on `dir` makes the file system's data and names durable. The kernel
// passes it on to no FUSE server but virtiofs: there it returns 0 and does nothing.
bool SyncfsReaches(int dir) {
  struct statfs st {};
  if (::fstatfs(dir, &st) != 0) return false;
  constexpr decltype(st.f_type) kFuseMagic = 0x65735546;
  return st.f_type != kFuseMagic;
}

// The folder that holds `toPath` (relative to `base`) as `dir`, opened into `own` when
// the path has a folder part, and the path's last name as `leaf`.
int OpenTargetFolder(int base, const std::string& toPath, Fd& own, int& dir, std::string& leaf) {
  std::string folder;
  SplitPath(toPath, folder, leaf);
  dir = base;
  if (folder.empty()) return 0;
  own.Reset(::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (own.get() < 0) return Errno();
  dir = own.get();
  return 0;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::size_t copyPart) : copyPart_(std::max<std::size_t>(copyPart, 4096)) {
  // Read without changing it: umask() would set it, which other threads might see.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned mask = 0;
      if (std::sscanf(line, "Umask: %o", &mask) == 1) umask_ = static_cast<int>(mask);
    }
    std::fclose(status);
  }
}

int PosixFileSystem::OpenFolder(Dir base, const std::string& path, bool followLink, Dir& out) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::openat(base, path.c_str(), flags);
  if (fd < 0) return Errno();
  out = fd;
  return 0;
}

std::string PosixFileSystem::PathOf(Dir dir) const {
  const std::string link = "/proc/self/fd/" + std::to_string(dir);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : link;
}

void PosixFileSystem::CloseFolder(Dir dir) {
  if (dir >= 0) ::close(dir);
}

int PosixFileSystem::IdentifyFolder(Dir dir, FolderId& id) {
  // One call gives the folder's number, its device and the mount it was reached
  // through. The device is encoded as stat() gives st_dev, since files' devices, taken
  // by stat(), are compared with it.
  struct statx sx {};
  if (::statx(dir, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_INO) != 0) {
    id = FolderId{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
    if ((sx.stx_mask & STATX_MNT_ID) != 0) id.mount = sx.stx_mnt_id;
    return 0;
  }
  // Systems without statx, or whose file system does not give the number through it.
  struct stat st {};
  if (::fstat(dir, &st) != 0) return Errno();
  id = FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return 0;
}

int PosixFileSystem::ListFolder(Dir dir, std::vector<Entry>& entries) {
  entries.clear();
  // Read straight from the folder's own descriptor: a directory stream would cost a
  // duplicate descriptor and more calls per folder. The position is rewound first, as
  // the descriptor may have been listed before. A FUSE server may answer every listing
  // of a descriptor with the entries it read when the folder was opened (smbnetfs does),
  // so there the folder is opened anew and what is in it now is listed.
  Fd fresh;
  if (!SyncfsReaches(dir)) {
    fresh.Reset(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fresh.get() < 0) return Errno();
  }
  const int listed = fresh.get() >= 0 ? fresh.get() : dir;
  if (::lseek(listed, 0, SEEK_SET) < 0) return Errno();
  alignas(8) static thread_local char buffer[64 * 1024];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, listed, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) return 0;
    for (long at = 0; at < n;) {
      const char* record = buffer + at;
      unsigned short length = 0;
      std::memcpy(&length, record + kDirentLength, sizeof length);
      const auto type = static_cast<unsigned char>(record[kDirentType]);
      std::uint64_t number = 0;
      std::memcpy(&number, record + kDirentNumber, sizeof number);
      const char* name = record + kDirentName;
      at += length;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      EntryKind kind;
      switch (type) {
        case DT_DIR: kind = EntryKind::Folder; break;
        case DT_REG: kind = EntryKind::File; break;
        case DT_LNK: kind = EntryKind::Link; break;
        case DT_UNKNOWN: {
          struct stat st {};
          if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
          kind = KindFromMode(st.st_mode);
          break;
        }
        default: kind = EntryKind::Other; break;
      }
      entries.push_back(Entry{name, kind, number});
    }
  }
}

int PosixFileSystem::CreationTime(Dir dir, const std::string& name, FileTime& time) {
  FileTimes times;
  const int err = Times(dir, name, times);
  time = times.created;
  return err;
}

int PosixFileSystem::Times(Dir dir, const std::string& name, FileTimes& times) {
  struct statx stx {};
  if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BTIME | STATX_MTIME, &stx) != 0) {
    return Errno();
  }
  const bool hasBirth =
      (stx.stx_mask & STATX_BTIME) != 0 && (stx.stx_btime.tv_sec != 0 || stx.stx_btime.tv_nsec != 0);
  const auto& b = hasBirth ? stx.stx_btime : stx.stx_mtime;
  times.created = FileTime{b.tv_sec, static_cast<std::int32_t>(b.tv_nsec)};
  times.modified = FileTime{stx.stx_mtime.tv_sec, static_cast<std::int32_t>(stx.stx_mtime.tv_nsec)};
  return 0;
}

int PosixFileSystem::ReadHead(Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
                              std::int64_t& size) {
  // The buffer keeps its bytes until it is read into: a caller that reads head after
  // head into one buffer has only what it grew by zeroed, not the whole of it each time.
  const auto fail = [&head](int err) {
    head.clear();
    return err;
  };
  // Non-blocking: a pipe that took the file's name since the listing must not hold the run.
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return fail(Errno());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Errno());
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  size = st.st_size;
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0))));
  if (head.size() < want) head.resize(want);
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd.get(), head.data() + done, want - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Errno());
    }
    if (n == 0) break;  // shorter than it was a moment ago
    done += static_cast<std::size_t>(n);
  }
  head.resize(done);
  return 0;
}

int PosixFileSystem::OpenToRead(Dir dir, const std::string& path, std::unique_ptr<FileReader>& reader) {
  // Non-blocking for the open alone: a pipe that took the file's name must not hold the run.
  Fd fd(::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return Errno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Errno();
  if (!S_ISREG(st.st_mode)) return EINVAL;
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  reader = std::make_unique<FdReader>(fd.release());
  return 0;
}

int PosixFileSystem::Identify(Dir dir, const std::string& name, FileIdentity& id) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  id = IdentityOf(st);
  return 0;
}

bool PosixFileSystem::IsTaken(Dir base, const std::string& path) {
  struct stat st {};
  return ::fstatat(base, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int PosixFileSystem::MakeFolder(Dir base, const std::string& path) {
  return ::mkdirat(base, path.c_str(), 0777) == 0 ? 0 : Errno();
}

int PosixFileSystem::RemoveFolder(Dir base, const std::string& path) {
  return ::unlinkat(base, path.c_str(), AT_REMOVEDIR) == 0 ? 0 : Errno();
}

int PosixFileSystem::RenameByFlagOrLink(Dir fromDir, const char* from, Dir toDir, const char* to) {
  if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return Errno();
  // File systems that refuse the flag: a second link, then the old name goes.
  if (::linkat(fromDir, from, toDir, to, 0) != 0) return Errno();
  if (::unlinkat(fromDir, from, 0) != 0) {
    const int err = Errno();
    ::unlinkat(toDir, to, 0);
    return err;
  }
  return 0;
}

int PosixFileSystem::OpenUnnamed(Dir folder, mode_t mode) {
  return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int PosixFileSystem::RenameNoReplace(Dir fromDir, const char* from, Dir toDir, const char* to) {
  return PlaceWithoutReplacing(fromDir, from, toDir, to);
}

int PosixFileSystem::PlaceWithoutReplacing(Dir fromDir, const char* from, Dir toBase, const std::string& toPath,
                                           int* openFile) {
  Fd ownDir;
  int dir = toBase;
  std::string leaf;
  if (const int err = OpenTargetFolder(toBase, toPath, ownDir, dir, leaf)) return err;
  // While no file system of the run has needed reservations, the rename is tried at once:
  // the folder is looked at only when the rename says it cannot refuse to replace.
  bool tried = false;
  if (!anyReserving_.load(std::memory_order_acquire)) {
    const int err = RenameByFlagOrLink(fromDir, from, dir, leaf.c_str());
    if (!LacksNoReplace(err)) return NameReason(err, leaf);
    tried = true;
  }
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) return Errno();
  const auto device = static_cast<std::uint64_t>(folder.st_dev);
  bool reserving = false;
  {
    std::lock_guard<std::mutex> lock(reservingLock_);
    reserving = reservingDevices_.count(device) != 0;
  }
  if (reserving) {
    // A file on another file system is copied, not renamed: no name is reserved for a
    // rename that cannot be.
    struct stat source {};
    if (::fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
    if (source.st_dev != folder.st_dev) return EXDEV;
  } else {
    if (!tried) {
      const int err = RenameByFlagOrLink(fromDir, from, dir, leaf.c_str());
      if (!LacksNoReplace(err)) return NameReason(err, leaf);
    }
    // Neither way is there: from now on every name on this file system is reserved first.
    std::lock_guard<std::mutex> lock(reservingLock_);
    reservingDevices_.insert(device);
    anyReserving_.store(true, std::memory_order_release);
  }
  return PlaceOverReservation(fromDir, from, toBase, toPath, dir, leaf, openFile);
}

int PosixFileSystem::PlaceOverReservation(Dir fromDir, const char* from, Dir toBase, const std::string& toPath,
                                          int dir, const std::string& leaf, int* openFile) {
  // The name is taken by an empty file of the run's own, which only an exclusive create
  // can make: a file there already makes it fail with EEXIST, and nothing is replaced.
  if (reservations_ != nullptr) {
    if (const int err = reservations_->Reserving(toBase, toPath)) return err;
  }
  struct stat reserved {};
  {
    Fd made(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (made.get() < 0) return NameReason(Errno(), leaf);
    if (::fstat(made.get(), &reserved) != 0) {
      const int err = Errno();
      ::unlinkat(dir, leaf.c_str(), 0);
      return err;
    }
  }
  ReservationMade();
  if (reservations_ != nullptr) {
    const FileTime modified{reserved.st_mtim.tv_sec, static_cast<std::int32_t>(reserved.st_mtim.tv_nsec)};
    if (const int err = reservations_->Reserved(modified)) {
      DropReservation(dir, leaf, reserved);
      return err;
    }
  }
  NameReserved();
  // Just before the rename, the name must still lead to that empty file: one written to,
  // or put in its place, since is someone else's and stays, and the name counts as taken.
  // What remains is the moment between this look and the rename, the time of two calls
  // to the file system (on a network mount, two round trips); a FUSE mount may answer the
  // look from its cache of the file's attributes, which hides a change made by another
  // machine for up to that cache's timeout.
  struct stat now {};
  if (::fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = Errno();
    return err == ENOENT ? EEXIST : err;
  }
  if (!SameEmptyFile(now, reserved)) return EEXIST;
  struct stat placed {};
  if (::fstatat(fromDir, from, &placed, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = Errno();
    DropReservation(dir, leaf, reserved);
    return err;
  }
  int renamed = ::renameat(fromDir, from, dir, leaf.c_str()) == 0 ? 0 : Errno();
  if (renamed == EBUSY && openFile != nullptr && *openFile >= 0) {
    // A Samba share renames no file that is open. Its data is durable already; a close
    // that fails (a late write error) leaves it unnamed.
    const int file = *openFile;
    *openFile = -1;
    renamed = ::close(file) != 0 ? Errno() : WhileBusy([&] { return ::renameat(fromDir, from, dir, leaf.c_str()); });
  }
  if (renamed != 0) {
    DropReservation(dir, leaf, reserved);
    return renamed;
  }
  ReservationFilled();
  // Some such file systems (FAT through FUSE) stamp a renamed file with the moment of the
  // rename: it gets its own time back, as a rename elsewhere keeps it. Given always, as
  // a look could be answered by the kernel's cache of the file as it was before.
  const struct timespec times[2] = {placed.st_atim, placed.st_mtim};
  ::utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return 0;
}

int PosixFileSystem::Move(Dir from, const std::string& name, Dir toBase, const std::string& toPath) {
  const int err = RenameNoReplace(from, name.c_str(), toBase, toPath.c_str());
  if (err != EXDEV) return err;
  // Another file system: the source goes only once its copy is durable under its new
  // name, and only while it is the file that was copied.
  FileIdentity source;
  if (const int copyErr = CopyFile(from, name, toBase, toPath, Durability::Immediate, source)) return copyErr;
  if (const int deleteErr = DeleteCopiedSource(from, name, source)) return deleteErr | kCopyKept;
  return 0;
}

int PosixFileSystem::Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
                          FileIdentity& source) {
  return CopyFile(from, name, toBase, toPath, Durability::Deferred, source);
}

void PosixFileSystem::PrepareCopy(Dir from, const std::string& name, Dir toFolder, PreparedCopy& out) {
  out.folder = toFolder;
  Fd src(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (src.get() < 0) {
    out.error = Errno();
    return;
  }
  struct stat st {};
  if (::fstat(src.get(), &st) != 0) {
    out.error = Errno();
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = EINVAL;
    return;
  }
  out.source = IdentityOf(st);
  const mode_t mode = st.st_mode & 07777;
  const bool modeSurvivesMask = umask_ >= 0 && (mode & static_cast<mode_t>(umask_)) == 0;
  // An unnamed file cannot be seen half-written under any name; where the file system
  // has none, a hidden temporary name is used and removed on failure.
  Fd dst(OpenUnnamed(toFolder, modeSurvivesMask ? mode : (mode & 0600)));
  if (dst.get() < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      out.error = Errno();
      return;
    }
    for (int attempt = 0; attempt < 100 && dst.get() < 0; ++attempt) {
      out.tempName = TemporaryName(static_cast<std::uint64_t>(::getpid()), g_tempCounter.fetch_add(1));
      dst.Reset(::openat(toFolder, out.tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (dst.get() < 0 && errno != EEXIST) {
        out.error = Errno();
        out.tempName.clear();
        return;
      }
      // Held, so that another run never takes it for one left by a run that ended; one
      // removed between its making and its lock (by an older version) is given up.
      if (dst.get() >= 0 && !HoldTemporary(dst.get(), toFolder, out.tempName)) dst.Reset(-1);
    }
    if (dst.get() < 0) {
      out.error = kNoTemporaryName;
      out.tempName.clear();
      return;
    }
  }
  out.file = dst.release();
  int err = CopyData(src.get(), out.file, st.st_size);
  if (err == 0) CopyWritten(out.file);
  // A source written to while it was read may have given a mix of old and new bytes.
  struct stat after {};
  if (err == 0 && ::fstat(src.get(), &after) != 0) err = Errno();
  if (err == 0 && IdentityOf(after) != out.source) err = kChangedWhileCopied;
  // A copy to be read back from the disk must be there first, and so must one on a file
  // system that a batch's syncfs does not reach (FUSE), where it would be made durable
  // one by one anyway. Others are made durable in batches (MakeCopiesDurable), or one by
  // one when they are published.
  if (err == 0 && (verify_ || !SyncfsReaches(toFolder))) {
    if (::fdatasync(out.file) != 0) err = Errno();
    out.durable = err == 0;
  } else if (err == 0 && st.st_size >= kCloneWorthBytes) {
    // The batch's flush waits for this data: its writing starts now, alongside the next
    // copies, rather than all at once in the flush. A request only: the flush still
    // makes it durable.
    ::sync_file_range(out.file, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  if (err == 0 && CopyStopped()) err = kCopyStopped;
  if (err == 0 && verify_) err = CompareWithSource(src.get(), out.file, st.st_size);
  // The source's times are given once the data is on stable storage where the file system
  // writes data back late: a FUSE server that receives the data at the flush stamps the
  // copy with that moment, and the copy would seem changed since the run. Where the data
  // is made durable later (by a batch's syncfs) the file system itself keeps the times.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && ::futimens(out.file, times) != 0) err = Errno();
  if (err == 0 && (!modeSurvivesMask || !out.tempName.empty()) && ::fchmod(out.file, mode) != 0 &&
      !KeepsNoModes(errno)) {
    err = Errno();
  }
  // The copy as it is, read back here on the worker after its times were set: a file
  // system may keep coarser times than it was given. These are the facts an undo checks.
  struct stat made {};
  if (err == 0 && ::fstat(out.file, &made) == 0) {
    out.size = made.st_size;
    out.modified = FileTime{made.st_mtim.tv_sec, static_cast<std::int32_t>(made.st_mtim.tv_nsec)};
  }
  if (err != 0) {
    DiscardCopy(out);
    out.error = err;
  }
}

bool PosixFileSystem::CopyStopped() const {
  const std::atomic<std::int32_t>* runState = stopCopies_.load(std::memory_order_acquire);
  return runState != nullptr && runState->load(std::memory_order_relaxed) < 0;
}

int PosixFileSystem::CopyByReadWrite(int src, int dst, off_t from, off_t size) {
  if (::lseek(src, from, SEEK_SET) < 0 || ::lseek(dst, from, SEEK_SET) < 0) return Errno();
  static thread_local std::vector<char> buffer;
  buffer.resize(copyPart_);
  while (from < size) {
    if (CopyStopped()) return kCopyStopped;
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), size - from));
    const ssize_t n = ::read(src, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) return kChangedWhileCopied;
    if (const int err = WriteAll(dst, buffer.data(), static_cast<std::size_t>(n))) return err;
    from += n;
    PartWritten(n);
  }
  return 0;
}

int PosixFileSystem::CopyData(int src, int dst, off_t size) {
  if (CopyStopped()) return kCopyStopped;
  if (size >= kCloneWorthBytes && ::ioctl(dst, FICLONE, src) == 0) return 0;
  if (size == 0) return 0;
  // In parts, so that a stop ends a large copy within one part rather than after all of it.
  off_t copied = 0;
  for (;;) {
    if (CopyStopped()) return kCopyStopped;
    const auto want = static_cast<size_t>(std::min<off_t>(size - copied, static_cast<off_t>(copyPart_)));
    const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, want, 0);
    if (n > 0) {
      copied += n;
      PartWritten(n);
      if (copied >= size) return 0;
      continue;
    }
    if (n == 0) return kChangedWhileCopied;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      return CopyByReadWrite(src, dst, copied, size);
    }
    return Errno();
  }
}

void PosixFileSystem::MakeCopiesDurable(const std::vector<PreparedCopy*>& copies) {
  // One syncfs per folder the copies were made in (a run makes them in one or two) covers
  // all their data, where it reaches the file system at all; a failed one leaves each
  // copy to its own fdatasync, which then names the copy whose data did not make it.
  std::vector<PreparedCopy*> left;
  for (PreparedCopy* c : copies) {
    if (c->error == 0 && c->file >= 0 && !c->durable) left.push_back(c);
  }
  while (left.size() > 1) {
    const Dir folder = left.front()->folder;
    const bool synced = SyncfsReaches(folder) && ::syncfs(folder) == 0;
    std::erase_if(left, [&](PreparedCopy* c) {
      if (c->folder != folder) return false;
      c->durable = synced;
      return true;
    });
  }
}

int PosixFileSystem::PublishCopy(PreparedCopy& copy, Dir toBase, const std::string& toPath) {
  if (copy.error != 0) return copy.error;
  // The data is on stable storage before the copy has a name: a file system commits the
  // name of a file sooner than its data, so a power cut would otherwise leave a torn or
  // empty file under a final name, and, on a file system that syncfs does not reach
  // (FUSE), a copy whose source is deleted with nothing in it.
  if (!copy.durable) {
    if (::fdatasync(copy.file) != 0) return Errno();
    copy.durable = true;
  }
  Fd ownDir;
  int dir = toBase;
  std::string leaf;
  if (const int err = OpenTargetFolder(toBase, toPath, ownDir, dir, leaf)) return err;
  const int err = copy.tempName.empty() ? NameReason(PublishUnnamed(copy.file, dir, leaf), leaf)
                                        : PlaceWithoutReplacing(copy.folder, copy.tempName.c_str(), toBase, toPath,
                                                                &copy.file);
  if (err != 0) return err;
  copy.tempName.clear();
  // Where syncfs does not reach the file system, the batch's flush cannot make the name
  // durable before the source is deleted: each name is made durable here.
  if (!SyncfsReaches(dir) && ::fsync(dir) != 0) {
    const int late = Errno();
    ::unlinkat(dir, leaf.c_str(), 0);
    return late;
  }
  const int file = copy.file;
  copy.file = -1;
  if (file >= 0 && ::close(file) != 0) {
    // The data was already written and linked; a late error (NFS) still means the copy
    // may be incomplete, so the new name is taken back.
    const int late = Errno();
    ::unlinkat(dir, leaf.c_str(), 0);
    return late;
  }
  return 0;
}

void PosixFileSystem::DiscardCopy(PreparedCopy& copy) {
  const bool wasOpen = copy.file >= 0;
  if (wasOpen) ::close(copy.file);
  copy.file = -1;
  if (!copy.tempName.empty()) {
    const auto remove = [&] { return ::unlinkat(copy.folder, copy.tempName.c_str(), 0); };
    if (wasOpen) {
      WhileBusy(remove);
    } else {
      remove();
    }
  }
  copy.tempName.clear();
}

int PosixFileSystem::CopyFile(Dir from, const std::string& name, Dir toBase,
                              const std::string& toPath, Durability durability, FileIdentity& source) {
  Fd ownDir;
  int dir = toBase;
  std::string leaf;
  if (const int err = OpenTargetFolder(toBase, toPath, ownDir, dir, leaf)) return err;
  // No data is copied for nothing when the name is taken already.
  struct stat st {};
  if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  PreparedCopy copy;
  PrepareCopy(from, name, dir, copy);
  if (copy.error != 0) return copy.error;
  source = copy.source;
  // Published by the path it was asked for: a layer told of reservations names it so.
  if (const int err = PublishCopy(copy, toBase, toPath)) {
    DiscardCopy(copy);
    return err;
  }
  if (durability == Durability::Immediate && ::fsync(dir) != 0) return Errno();
  return 0;
}

int PosixFileSystem::Delete(Dir dir, const std::string& name) {
  return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : Errno();
}

int PosixFileSystem::DeleteTemporary(Dir dir, const std::string& name) {
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return Errno();
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0) return Errno();
  if (!S_ISREG(held.st_mode)) return EINVAL;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : Errno();
  // The name may have been given to another file since it was opened.
  struct stat now {};
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (now.st_dev != held.st_dev || now.st_ino != held.st_ino) return EBUSY;
  if (::unlinkat(dir, name.c_str(), 0) == 0) return 0;
  if (errno != EBUSY) return Errno();
  // A Samba share deletes no file that is open, this one's own look included: it goes
  // once closed, the lock with it (no run holds what it did not lock at once).
  fd.Reset(-1);
  return WhileBusy([&] { return ::unlinkat(dir, name.c_str(), 0); });
}

int PosixFileSystem::DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) {
  if (!source.Known()) return kChangedSinceCopied;
  // Another file saved under the name since the copy (a camera import, an editor's save),
  // or the same file written to, was never copied: it stays.
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (!S_ISREG(st.st_mode) || IdentityOf(st) != source) return kChangedSinceCopied;
  return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : Errno();
}

int PosixFileSystem::Flush(Dir dir) {
  // The copies' data is durable already (PrepareCopy); this makes their names durable,
  // where syncfs reaches the file system, and PublishCopy did it where it does not.
  return ::syncfs(dir) == 0 ? 0 : Errno();
}

}  // namespace zelmor::fs
