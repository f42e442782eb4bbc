#include "engine/journal/JournalingFileSystem.h"

#include "engine/platform/Platform.h"

namespace zelmor {

JournalingFileSystem::Folder JournalingFileSystem::MakeFolderPaths(std::string path) {
  Folder folder;
  folder.escaped = EscapeField(path);
  folder.path = std::move(path);
  return folder;
}

const JournalingFileSystem::Folder& JournalingFileSystem::FolderOf(fs::Dir base) {
  if (const auto it = folders_.find(base); it != folders_.end()) return it->second;
  // Paths relative to no open folder are relative to the working folder.
  if (cwd_.path.empty()) cwd_ = MakeFolderPaths(platform::CurrentFolder());
  return cwd_;
}

JournalWriter::PathParts JournalingFileSystem::Where(fs::Dir base, const std::string& path) {
  if (platform::IsAbsolutePath(path)) return {{}, path};
  return {FolderOf(base).escaped, path};
}

int JournalingFileSystem::OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) {
  const int err = inner_.OpenFolder(base, path, followLink, out);
  if (err != 0) return err;
  folders_[out] = MakeFolderPaths(platform::JoinPath(FolderOf(base).path, path));
  return 0;
}

void JournalingFileSystem::CloseFolder(fs::Dir dir) {
  folders_.erase(dir);
  inner_.CloseFolder(dir);
}

int JournalingFileSystem::MakeFolder(fs::Dir base, const std::string& path) {
  const int err = inner_.MakeFolder(base, path);
  if (err == 0) journal_.Add(JournalRecord::Kind::MakeFolder, Where(base, path));
  return err;
}

int JournalingFileSystem::RemoveFolder(fs::Dir base, const std::string& path) {
  const int err = inner_.RemoveFolder(base, path);
  if (err == 0) journal_.Add(JournalRecord::Kind::RemoveFolder, Where(base, path));
  return err;
}

void JournalingFileSystem::AddProduced(JournalRecord::Kind kind, fs::Dir from, const std::string& name,
                                       fs::Dir toBase, const std::string& toPath, const fs::PreparedCopy* made) {
  std::int64_t size = -1;
  FileTime modified;
  // A copy is deleted by an undo only while it is as the run left it, so its size and
  // time are kept. A moved file goes back whatever became of it: no need to look.
  platform::FileFacts facts;
  if (made != nullptr && made->size >= 0) {
    size = made->size;
    modified = made->modified;
  } else if (kind == JournalRecord::Kind::Copy &&
             platform::LookAt(platform::JoinPath(FolderOf(toBase).path, toPath), facts) == 0) {
    size = facts.size;
    modified = facts.modified;
  }
  journal_.Add(kind, Where(from, name), Where(toBase, toPath), size, modified);
}

int JournalingFileSystem::Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) {
  const int err = inner_.Move(from, name, toBase, toPath);
  if (err == 0) AddProduced(JournalRecord::Kind::Move, from, name, toBase, toPath);
  // A copy to another file system whose source had to stay: what the run left is a copy,
  // and an undo removes it like one.
  if ((err & fs::kCopyKept) != 0) AddProduced(JournalRecord::Kind::Copy, from, name, toBase, toPath);
  return err;
}

int JournalingFileSystem::Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
                               fs::FileIdentity& source) {
  const int err = inner_.Copy(from, name, toBase, toPath, source);
  if (err == 0) AddProduced(JournalRecord::Kind::Copy, from, name, toBase, toPath);
  return err;
}

int JournalingFileSystem::PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) {
  const int err = inner_.PublishCopy(copy, toBase, toPath);
  if (err == 0) AddProduced(JournalRecord::Kind::Copy, copy.from, copy.name, toBase, toPath, &copy);
  return err;
}

int JournalingFileSystem::Delete(fs::Dir dir, const std::string& name) {
  const int err = inner_.Delete(dir, name);
  if (err == 0) journal_.Add(JournalRecord::Kind::Delete, Where(dir, name));
  return err;
}

int JournalingFileSystem::DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) {
  // Only a deletion that happened is written down: an undo would otherwise put a copy
  // over the source that stayed.
  const int err = inner_.DeleteCopiedSource(dir, name, source);
  if (err == 0) journal_.Add(JournalRecord::Kind::Delete, Where(dir, name));
  return err;
}

int JournalingFileSystem::Flush(fs::Dir dir) {
  // Sources are deleted after this barrier: the journal reaches the disk with the copies.
  journal_.Sync();
  return inner_.Flush(dir);
}

}  // namespace zelmor
