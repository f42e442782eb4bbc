#include "run/RunState.h"

namespace zelmor {

std::atomic<std::int32_t> RunState{0};

}  // namespace zelmor
