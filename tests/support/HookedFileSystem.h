#pragma once

#include <cerrno>
#include <functional>
#include <string>

#include "engine/fs/PosixFileSystem.h"

namespace zelmor::test {

// The real layer, with hooks at the moments that matter: just after a copy's data is
// written, and just before a copied source is deleted. With `otherDevice`, every move
// fails its rename as between two file systems and takes the copy-and-delete path.
class HookedFileSystem : public fs::PosixFileSystem {
 public:
  bool otherDevice = false;
  bool copiesAhead = true;
  std::function<void(int copy)> written;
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
  int RenameNoReplace(fs::Dir fromDir, const char* from, fs::Dir toDir, const char* to) override {
    return otherDevice ? EXDEV : PosixFileSystem::RenameNoReplace(fromDir, from, toDir, to);
  }
};

}  // namespace zelmor::test
