#include "engine/journal/JournalingFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace zelmor {

std::string JournalingFileSystem::Resolve(fs::Dir base, const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  std::string folder;
  if (const auto it = folders_.find(base); it != folders_.end()) {
    folder = it->second;
  } else {
    char cwd[PATH_MAX];
    folder = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + path;
}

int JournalingFileSystem::OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) {
  const int err = inner_.OpenFolder(base, path, followLink, out);
  if (err == 0) folders_[out] = Resolve(base, path);
  return err;
}

void JournalingFileSystem::CloseFolder(fs::Dir dir) {
  folders_.erase(dir);
  inner_.CloseFolder(dir);
}

int JournalingFileSystem::MakeFolder(fs::Dir base, const std::string& path) {
  const int err = inner_.MakeFolder(base, path);
  if (err == 0) journal_.Add({JournalRecord::Kind::MakeFolder, Resolve(base, path), {}, -1, {}});
  return err;
}

int JournalingFileSystem::RemoveFolder(fs::Dir base, const std::string& path) {
  const int err = inner_.RemoveFolder(base, path);
  if (err == 0) journal_.Add({JournalRecord::Kind::RemoveFolder, Resolve(base, path), {}, -1, {}});
  return err;
}

void JournalingFileSystem::AddProduced(JournalRecord::Kind kind, const std::string& source, fs::Dir toBase,
                                       const std::string& toPath) {
  JournalRecord r{kind, source, Resolve(toBase, toPath), -1, {}};
  // A copy is deleted by an undo only while it is as the run left it, so its size and
  // time are kept. A moved file goes back whatever became of it: no need to look.
  struct stat st {};
  if (kind == JournalRecord::Kind::Copy && ::fstatat(toBase, toPath.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    r.size = st.st_size;
    r.modified = FileTime{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
  }
  journal_.Add(r);
}

int JournalingFileSystem::Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) {
  const int err = inner_.Move(from, name, toBase, toPath);
  if (err == 0) AddProduced(JournalRecord::Kind::Move, Resolve(from, name), toBase, toPath);
  return err;
}

int JournalingFileSystem::Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) {
  const int err = inner_.Copy(from, name, toBase, toPath);
  if (err == 0) AddProduced(JournalRecord::Kind::Copy, Resolve(from, name), toBase, toPath);
  return err;
}

int JournalingFileSystem::PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) {
  const int err = inner_.PublishCopy(copy, toBase, toPath);
  if (err == 0) AddProduced(JournalRecord::Kind::Copy, Resolve(copy.from, copy.name), toBase, toPath);
  return err;
}

int JournalingFileSystem::Delete(fs::Dir dir, const std::string& name) {
  const int err = inner_.Delete(dir, name);
  if (err == 0) journal_.Add({JournalRecord::Kind::Delete, Resolve(dir, name), {}, -1, {}});
  return err;
}

int JournalingFileSystem::Flush(fs::Dir dir) {
  // Sources are deleted after this barrier: the journal reaches the disk with the copies.
  journal_.Sync();
  return inner_.Flush(dir);
}

}  // namespace zelmor
