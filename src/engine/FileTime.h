#pragma once

#include <compare>
#include <cstdint>

namespace zelmor {

// A UTC instant: seconds since 1970-01-01 00:00 UTC and nanoseconds within the second.
// Wide enough for every date a date field can hold.
struct FileTime {
  std::int64_t sec = 0;
  std::int32_t nsec = 0;
  auto operator<=>(const FileTime&) const = default;
};

}  // namespace zelmor
