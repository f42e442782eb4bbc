#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "support/ForwardingFileSystem.h"

namespace zelmor::test {

// The real file-system layer, with what a file is (its size) passed on, where the data
// of files whose paths end in one of `unreadable` cannot be read: opening one fails with
// `error`, counted in `refused`.
class UnreadableFileSystem : public ForwardingFileSystem {
 public:
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return real.Identify(dir, name, id);
  }
  int OpenToRead(fs::Dir dir, const std::string& path, std::unique_ptr<fs::FileReader>& reader) override {
    for (const std::string& end : unreadable) {
      if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) {
        ++refused;
        return error;
      }
    }
    return real.OpenToRead(dir, path, reader);
  }

  std::vector<std::string> unreadable;
  int error = EACCES;
  int refused = 0;
};

}  // namespace zelmor::test
