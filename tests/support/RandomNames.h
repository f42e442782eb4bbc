#pragma once

// Seeded trees for the property tests: a generator that draws the same numbers on every
// platform, and the names users' cards and disks really hold (spaces, Japanese, brackets,
// leading dots, bytes that are no UTF-8, names of the program's own serial form).
#include <cstdint>
#include <string>
#include <vector>

namespace zelmor::test {

// A small deterministic generator, the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(Below(static_cast<int>(v.size())))]; }

 private:
  std::uint64_t state_;
};

// Where a name must be taken: by any file system of the system (Linux takes any byte
// but "/" and NUL), or by every one photos are kept on (Windows and exFAT take only
// Unicode, without control characters).
enum class NameRules { System, Portable };
#ifdef _WIN32
inline constexpr NameRules kSystemNames = NameRules::Portable;
#else
inline constexpr NameRules kSystemNames = NameRules::System;
#endif

inline std::string HostileStem(Random& r, int id, NameRules rules = kSystemNames) {
  static const std::vector<std::string> portable = {
      "DSC_0001", "photo", "with space", "写真", ".hidden", "a.b.c", "x[3]",
      "y[-1]", "z[]", "IMG000000", "[7]", "same", "same", "same"};
  static const std::vector<std::string> any = {
      "DSC_0001", "photo", "with space", "写真", "\xff\xfe bad utf8", ".hidden", "a.b.c", "x[3]",
      "y[-1]", "z[]", "IMG000000", "new\nline", "[7]", "tab\there", "same", "same", "same"};
  const std::vector<std::string>& stems = rules == NameRules::Portable ? portable : any;
  std::string stem = r.Pick(stems);
  if (r.OneIn(3)) stem += "_" + std::to_string(id);
  return stem;
}

inline std::string HostileName(Random& r, int id, NameRules rules = kSystemNames) {
  static const std::vector<std::string> exts = {"jpg", "JPG", "png", "Png", "txt", "", "gz", "jpeg"};
  if (r.OneIn(12)) {
    // The longest name a folder may hold: a suffix no longer fits.
    std::string name(251, 'L');
    if (r.OneIn(3)) name.replace(0, std::to_string(id).size(), std::to_string(id));
    return name + ".jpg";
  }
  if (r.OneIn(20)) return HostileStem(r, id, rules);  // no dot at all
  std::string stem = HostileStem(r, id, rules);
  const std::string& ext = r.Pick(exts);
#ifdef _WIN32
  // Windows drops a dot that ends a name when the name is made ("x." becomes "x"), so a
  // tree cannot hold one there.
  if (ext.empty()) return stem;
#endif
  return stem + "." + ext;
}

}  // namespace zelmor::test
