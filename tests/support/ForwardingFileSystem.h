#pragma once

#include "engine/fs/ForwardingFileSystem.h"
#include "engine/fs/NativeFileSystem.h"

namespace zelmor::test {

// Hands every operation to the real file-system layer; a test overrides the operations
// whose answers it wants to choose (times, faults, races).
class ForwardingFileSystem : public fs::ForwardingFileSystem {
 public:
  ForwardingFileSystem() : fs::ForwardingFileSystem(real) {}

  // Copies written ahead go through this layer too, so that a test sees and can fail
  // them as a real run makes them; `copiesAhead` false makes runs copy one by one.
  bool CanPrepareCopies() const override { return copiesAhead && real.CanPrepareCopies(); }

  bool copiesAhead = true;

  fs::NativeFileSystem real;
};

}  // namespace zelmor::test
