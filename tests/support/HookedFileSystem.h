#pragma once

#include <cerrno>
#include <functional>
#include <string>

#include "engine/fs/PosixFileSystem.h"

namespace zelmor::test {

// The real layer, with hooks at the moments that matter: just after a copy's data is
// written, and just before a copied source is deleted. With `otherDevice`, every move
// fails its rename as between two file systems and takes the copy-and-delete path. With
// `linkless`, the system refuses unnamed files, rename flags and hard links, as exFAT
// through FUSE does.
class HookedFileSystem : public fs::PosixFileSystem {
 public:
  explicit HookedFileSystem(std::size_t copyPart = kCopyPart) : PosixFileSystem(copyPart) {}
  bool otherDevice = false;
  bool copiesAhead = true;
  bool linkless = false;
  int flagOrLinkTries = 0;  // renames asked of the system's own no-replace ways
  std::function<void(int copy)> written;
  // After each part of a copy's data, on the thread that wrote it.
  std::function<void(std::int64_t bytes)> partWritten;
  std::function<void(const std::string& name)> beforeSourceDeleted;
  int deletions = 0;  // sources that reached the checked deletion

  bool CanPrepareCopies() const override { return copiesAhead; }
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override {
    ++deletions;
    if (beforeSourceDeleted) beforeSourceDeleted(name);
    return PosixFileSystem::DeleteCopiedSource(dir, name, source);
  }

 protected:
  void CopyWritten(int copy) override {
    if (written) written(copy);
  }
  void PartWritten(std::int64_t bytes) override {
    if (partWritten) partWritten(bytes);
  }
  int RenameNoReplace(fs::Dir fromDir, const char* from, fs::Dir toDir, const char* to) override {
    return otherDevice ? EXDEV : PosixFileSystem::RenameNoReplace(fromDir, from, toDir, to);
  }
  int RenameByFlagOrLink(fs::Dir fromDir, const char* from, fs::Dir toDir, const char* to) override {
    ++flagOrLinkTries;
    return linkless ? EPERM : PosixFileSystem::RenameByFlagOrLink(fromDir, from, toDir, to);
  }
  int OpenUnnamed(fs::Dir folder, mode_t mode) override {
    if (!linkless) return PosixFileSystem::OpenUnnamed(folder, mode);
    errno = EOPNOTSUPP;
    return -1;
  }
};

}  // namespace zelmor::test
