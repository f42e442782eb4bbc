#pragma once

#include "engine/fs/ForwardingFileSystem.h"
#include "engine/fs/NativeFileSystem.h"

namespace zelmor::test {

// Times as a stand-in that chooses files' creation times gives them: the creation time it
// chose, as both, as a file system that keeps one time alone would.
inline int TimesOfCreation(fs::FileSystem& fs, fs::Dir dir, const std::string& name, fs::FileTimes& times) {
  FileTime created;
  const int err = fs.CreationTime(dir, name, created);
  times = fs::FileTimes{created, created};
  return err;
}

// Hands every operation to the real file-system layer; a test overrides the operations
// whose answers it wants to choose (times, faults, races).
class ForwardingFileSystem : public fs::ForwardingFileSystem {
 public:
  ForwardingFileSystem() : fs::ForwardingFileSystem(real) {}

  // Copies written ahead go through this layer too, so that a test sees and can fail
  // them as a real run makes them; `copiesAhead` false makes runs copy one by one.
  bool CanPrepareCopies() const override { return copiesAhead && real.CanPrepareCopies(); }

  // Read at each call of CanPrepareCopies, so a change counts from the next question on. True does
  // not force the answer: the real layer can still say no.
  bool copiesAhead = true;

  // Public, so a test can also call the real layer directly, past any override.
  fs::NativeFileSystem real;
};

}  // namespace zelmor::test
