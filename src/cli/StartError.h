#pragma once

#include <string>

namespace zelmor {

// A run that cannot start, and why; zelmor-run says it and ends with the status for it.
struct StartError {
  std::string message;
};

}  // namespace zelmor
