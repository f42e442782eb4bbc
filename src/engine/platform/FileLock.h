#pragma once

#include <cstdint>
#include <string>

namespace zelmor::platform {

// A lock that one holder at a time has, for as long as the object lives, that the
// programs changing one file agree on: a file replaced by a rename as it is saved cannot
// carry a lock of its own, and none is left beside it. On Linux, a lock of the folder the
// file is in (flock); on Windows, a mutex of the session named after the file's path.
// Waits while another holds it.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  // 0 once held; else why it cannot be had (a folder that cannot be opened): the caller
  // then goes on without it.
  int Take(const std::string& filePath);

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace zelmor::platform
