#pragma once

#include <atomic>
#include <cstdint>

namespace zelmor {

// The process's run flag: 1 a worker walks, 0 idle or completed, -1 stop requested.
// Readers test the sign only.
extern std::atomic<std::int32_t> RunState;

}  // namespace zelmor
