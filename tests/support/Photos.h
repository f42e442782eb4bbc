#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace zelmor::test {

// The sample photos of tests/data/photos, read whole, to be copied into temporary trees.
inline std::string PhotoPath(const std::string& rel) { return std::string(ZELMOR_PHOTOS) + "/" + rel; }

inline std::string PhotoBytes(const std::string& rel) {
  std::ifstream in(PhotoPath(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The photo with its recorded date text `from` (every occurrence: DateTime,
// DateTimeOriginal and DateTimeDigitized often agree) changed to `to`, of the same length.
inline std::string PhotoWithDate(const std::string& rel, const std::string& from, const std::string& to) {
  std::string bytes = PhotoBytes(rel);
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) bytes.replace(at, to.size(), to);
  return bytes;
}

}  // namespace zelmor::test
