// zelmor-crashfs: a pass-through FUSE file system that forgets, when its power is cut,
// every write that was not made durable.
//
//   zelmor-crashfs BACKING MOUNTPOINT [--crash-at N] [--report FILE] [--refuse-rename-flags]
//
// The model is the simplest faithful one of an ordered-mode journal:
// - names and metadata (create, mkdir, rename, link, unlink, rmdir, chmod, times) reach
//   the backing folder at once and stay as done;
// - written data (write, truncate, fallocate) stays in this process's memory, per file,
//   until the file is made durable by fsync or fdatasync; reads see it, as they would see
//   the page cache;
// - a power cut is the death of this process: the memory is gone, and the backing folder
//   is the disk as it is found after the reboot. A file created and never made durable
//   is found empty there.
// syncfs(2) and sync(2) reach no FUSE server (the kernel forwards them to virtiofs
// alone), so they make nothing durable here, as on every FUSE file system.
//
// With --crash-at N the N-th request (counted over all requests, from the mount on) is
// never answered: the server writes "crash N OPERATION PATH" to the report file and
// waits to be killed, so nothing that depends on that request or any later one happens.
// A clean unmount writes every file's data and "operations N" to the report. With
// --refuse-rename-flags a rename with flags fails with EINVAL, as on file systems that do
// not know RENAME_NOREPLACE. The server is single-threaded: requests are taken in order.
#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int g_backing = -1;
long g_operations = 0;
long g_crashAt = 0;
std::string g_report;
bool g_refuseRenameFlags = false;

// The data of a file written since it was last made durable, with a descriptor of its
// backing file (held, so that its inode number cannot be given to another file).
struct Dirty {
  int fd = -1;
  std::string data;
};
std::map<ino_t, Dirty> g_dirty;

void Report(const std::string& line) {
  if (g_report.empty()) return;
  FILE* f = std::fopen(g_report.c_str(), "we");
  if (f == nullptr) return;
  std::fputs(line.c_str(), f);
  std::fclose(f);
}

// Every request passes here first; the one chosen is where the power goes.
void Count(const char* operation, const char* path) {
  ++g_operations;
  if (g_crashAt <= 0 || g_operations != g_crashAt) return;
  Report("crash " + std::to_string(g_operations) + " " + operation + " " + (path != nullptr ? path : "(unnamed)") + "\n");
  for (;;) ::pause();
}

// The backing name of a path of the mount.
const char* Rel(const char* path) { return path[1] == '\0' ? "." : path + 1; }

int Fail() { return -(errno != 0 ? errno : EIO); }

Dirty* Find(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return nullptr;
  const auto it = g_dirty.find(st.st_ino);
  return it == g_dirty.end() ? nullptr : &it->second;
}

// The file's data in memory, read from the backing file the first time it is changed.
Dirty* MakeDirty(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return nullptr;
  auto [it, added] = g_dirty.try_emplace(st.st_ino);
  if (!added) return &it->second;
  Dirty& d = it->second;
  d.data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t at = 0;
  while (at < d.data.size()) {
    const ssize_t n = ::pread(fd, d.data.data() + at, d.data.size() - at, static_cast<off_t>(at));
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  d.data.resize(at);
  d.fd = ::dup(fd);
  return &d;
}

// Writes a file's data to the backing file: from now on it survives a power cut.
int MakeDurable(ino_t ino) {
  const auto it = g_dirty.find(ino);
  if (it == g_dirty.end()) return 0;
  Dirty& d = it->second;
  std::size_t at = 0;
  while (at < d.data.size()) {
    const ssize_t n = ::pwrite(d.fd, d.data.data() + at, d.data.size() - at, static_cast<off_t>(at));
    if (n < 0) return Fail();
    at += static_cast<std::size_t>(n);
  }
  if (::ftruncate(d.fd, static_cast<off_t>(d.data.size())) != 0) return Fail();
  ::close(d.fd);
  g_dirty.erase(it);
  return 0;
}

void ShowDirtySize(struct stat* st) {
  if (const auto it = g_dirty.find(st->st_ino); it != g_dirty.end()) {
    st->st_size = static_cast<off_t>(it->second.data.size());
    st->st_blocks = (st->st_size + 511) / 512;
  }
}

void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  // Every write reaches this process at once, in order, and nothing the kernel caches
  // outlives its request, so the count of requests does not depend on timing.
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_WRITEBACK_CACHE);
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_ATOMIC_O_TRUNC);
  cfg->use_ino = 1;
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  Count("getattr", path);
  const int r = fi != nullptr ? ::fstat(static_cast<int>(fi->fh), st) : ::fstatat(g_backing, Rel(path), st, AT_SYMLINK_NOFOLLOW);
  if (r != 0) return Fail();
  ShowDirtySize(st);
  return 0;
}

int Access(const char* path, int mask) {
  Count("access", path);
  return ::faccessat(g_backing, Rel(path), mask, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

int ReadLink(const char* path, char* buf, size_t size) {
  Count("readlink", path);
  const ssize_t n = ::readlinkat(g_backing, Rel(path), buf, size - 1);
  if (n < 0) return Fail();
  buf[n] = '\0';
  return 0;
}

int OpenDir(const char* path, struct fuse_file_info* fi) {
  Count("opendir", path);
  const int fd = ::openat(g_backing, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return Fail();
  }
  fi->fh = reinterpret_cast<std::uint64_t>(dir);
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info* fi,
            enum fuse_readdir_flags) {
  Count("readdir", path);
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int ReleaseDir(const char* path, struct fuse_file_info* fi) {
  Count("releasedir", path);
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int MakeDir(const char* path, mode_t mode) {
  Count("mkdir", path);
  return ::mkdirat(g_backing, Rel(path), mode) == 0 ? 0 : Fail();
}

int Unlink(const char* path) {
  Count("unlink", path);
  return ::unlinkat(g_backing, Rel(path), 0) == 0 ? 0 : Fail();
}

int RemoveDir(const char* path) {
  Count("rmdir", path);
  return ::unlinkat(g_backing, Rel(path), AT_REMOVEDIR) == 0 ? 0 : Fail();
}

int SymLink(const char* target, const char* path) {
  Count("symlink", path);
  return ::symlinkat(target, g_backing, Rel(path)) == 0 ? 0 : Fail();
}

int Rename(const char* from, const char* to, unsigned int flags) {
  Count("rename", from);
  if (flags != 0 && g_refuseRenameFlags) return -EINVAL;
  return ::renameat2(g_backing, Rel(from), g_backing, Rel(to), flags) == 0 ? 0 : Fail();
}

int Link(const char* from, const char* to) {
  Count("link", to);
  return ::linkat(g_backing, Rel(from), g_backing, Rel(to), 0) == 0 ? 0 : Fail();
}

int ChangeMode(const char* path, mode_t mode, struct fuse_file_info* fi) {
  Count("chmod", path);
  const int r = fi != nullptr ? ::fchmod(static_cast<int>(fi->fh), mode) : ::fchmodat(g_backing, Rel(path), mode, 0);
  return r == 0 ? 0 : Fail();
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  Count("chown", path);
  const int r = fi != nullptr ? ::fchown(static_cast<int>(fi->fh), uid, gid)
                              : ::fchownat(g_backing, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW);
  return r == 0 ? 0 : Fail();
}

int SetTimes(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  Count("utimens", path);
  const int r = fi != nullptr ? ::futimens(static_cast<int>(fi->fh), tv)
                              : ::utimensat(g_backing, Rel(path), tv, AT_SYMLINK_NOFOLLOW);
  return r == 0 ? 0 : Fail();
}

// A descriptor of the backing file for a request that may come with or without one.
int FileFd(const char* path, struct fuse_file_info* fi, int& own) {
  own = -1;
  if (fi != nullptr) return static_cast<int>(fi->fh);
  own = ::openat(g_backing, Rel(path), O_RDWR | O_CLOEXEC);
  return own;
}

int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  Count("truncate", path);
  int own = -1;
  const int fd = FileFd(path, fi, own);
  if (fd < 0) return Fail();
  Dirty* d = MakeDirty(fd);
  if (own >= 0) ::close(own);
  if (d == nullptr) return -EIO;
  d->data.resize(static_cast<std::size_t>(size));
  return 0;
}

int OpenFile(const char* path, int flags, mode_t mode, struct fuse_file_info* fi, bool create) {
  // Every backing file is opened for reading and writing: its data is read into memory
  // on the first change, whatever the caller asked for.
  const int fd = ::openat(g_backing, Rel(path),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | (flags & O_EXCL) : 0), mode);
  if (fd < 0) return Fail();
  if ((flags & O_TRUNC) != 0) {
    if (Dirty* d = MakeDirty(fd)) d->data.clear();
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  Count("open", path);
  return OpenFile(path, fi->flags, 0, fi, false);
}

int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  Count("create", path);
  return OpenFile(path, fi->flags, mode, fi, true);
}

int Read(const char* path, char* buf, size_t size, off_t at, struct fuse_file_info* fi) {
  Count("read", path);
  const int fd = static_cast<int>(fi->fh);
  if (const Dirty* d = Find(fd)) {
    if (static_cast<std::size_t>(at) >= d->data.size()) return 0;
    const std::size_t n = std::min(size, d->data.size() - static_cast<std::size_t>(at));
    std::memcpy(buf, d->data.data() + at, n);
    return static_cast<int>(n);
  }
  const ssize_t n = ::pread(fd, buf, size, at);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int Write(const char* path, const char* buf, size_t size, off_t at, struct fuse_file_info* fi) {
  Count("write", path);
  Dirty* d = MakeDirty(static_cast<int>(fi->fh));
  if (d == nullptr) return -EIO;
  if ((fi->flags & O_APPEND) != 0) at = static_cast<off_t>(d->data.size());
  const std::size_t end = static_cast<std::size_t>(at) + size;
  if (d->data.size() < end) d->data.resize(end);
  std::memcpy(d->data.data() + at, buf, size);
  return static_cast<int>(size);
}

int Fallocate(const char* path, int mode, off_t at, off_t length, struct fuse_file_info* fi) {
  Count("fallocate", path);
  if (mode != 0) return -EOPNOTSUPP;
  Dirty* d = MakeDirty(static_cast<int>(fi->fh));
  if (d == nullptr) return -EIO;
  const std::size_t end = static_cast<std::size_t>(at + length);
  if (d->data.size() < end) d->data.resize(end);
  return 0;
}

int StatFs(const char* path, struct statvfs* st) {
  Count("statfs", path);
  return ::fstatvfs(g_backing, st) == 0 ? 0 : Fail();
}

int FlushFile(const char* path, struct fuse_file_info*) {
  // close(2): makes nothing durable.
  Count("flush", path);
  return 0;
}

int Release(const char* path, struct fuse_file_info* fi) {
  Count("release", path);
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char* path, int, struct fuse_file_info* fi) {
  Count("fsync", path);
  struct stat st {};
  if (::fstat(static_cast<int>(fi->fh), &st) != 0) return Fail();
  return MakeDurable(st.st_ino);
}

int FsyncDir(const char* path, int, struct fuse_file_info*) {
  // Names are durable as soon as they are made.
  Count("fsyncdir", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zelmor-crashfs BACKING MOUNTPOINT [--crash-at N] [--report FILE] [--refuse-rename-flags]\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--crash-at" && i + 1 < argc) {
      g_crashAt = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--report" && i + 1 < argc) {
      g_report = argv[++i];
    } else if (a == "--refuse-rename-flags") {
      g_refuseRenameFlags = true;
    } else {
      std::fprintf(stderr, "zelmor-crashfs: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  g_backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_backing < 0) {
    std::fprintf(stderr, "zelmor-crashfs: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  // Files are made exactly as asked: the caller's umask was applied by the kernel.
  ::umask(0);

  struct fuse_operations ops {};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.utimens = SetTimes;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.fallocate = Fallocate;
  ops.statfs = StatFs;
  ops.flush = FlushFile;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.fsyncdir = FsyncDir;

  std::vector<char*> args = {argv[0], const_cast<char*>("-o"),
                             const_cast<char*>("fsname=zelmor-crashfs,subtype=zelmor-crashfs,default_permissions")};
  struct fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());
  struct fuse* fuse = fuse_new(&fargs, &ops, sizeof ops, nullptr);
  if (fuse == nullptr) {
    fuse_opt_free_args(&fargs);
    return 1;
  }
  if (fuse_mount(fuse, argv[2]) != 0) {
    fuse_destroy(fuse);
    fuse_opt_free_args(&fargs);
    return 1;
  }
  const int loop = fuse_loop(fuse);
  // A clean end: every file's data reaches the backing folder, as an unmount syncs.
  std::vector<ino_t> dirty;
  for (const auto& [ino, d] : g_dirty) dirty.push_back(ino);
  for (const ino_t ino : dirty) MakeDurable(ino);
  Report("operations " + std::to_string(g_operations) + "\n");
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  fuse_opt_free_args(&fargs);
  return loop == 0 ? 0 : 1;
}
