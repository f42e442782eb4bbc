#pragma once

#include <string>

namespace zelmor {

// What the walk shows while it runs: the folder it has just entered.
class WalkView {
 public:
  virtual ~WalkView() = default;
  virtual void SetFolderText(const std::string& text) = 0;
};

}  // namespace zelmor
