#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelmor {

// The order stage of a run in capture order: the walk gathers the files it takes (each
// with its companions), and once it is over they are placed by their dates, ties in the
// order the walk met them, files without a date last. Kept small, as there is one record
// per taken file until the walk is over: the names lie side by side in one buffer.
class CaptureOrder {
 public:
  // A gathered file, with its companions, as it is placed.
  struct Gathered {
    std::optional<std::int64_t> when;  // LocalSeconds
    std::uint32_t folder = 0;          // its folder among the walked ones
    std::vector<std::string> names;    // the file first, then its companions
  };

  // Gathers the file `names[0]` of the moment `when` and its companions `names[1..]`.
  void Gather(const std::optional<std::int64_t>& when, std::uint32_t folder, const std::vector<const std::string*>& names);
  // Puts the gathered files in the order they are placed in.
  void Sort();
  std::size_t size() const { return gathered_.size(); }
  Gathered At(std::size_t i) const;
  // The files, companions counted, of the gathered from `i` on: those a stop leaves.
  std::uint64_t FilesFrom(std::size_t i) const;
  // Forgets everything gathered.
  void Clear();

 private:
  static constexpr std::int64_t kUndated = INT64_MAX;  // after every date
  struct Record {
    std::int64_t when;  // LocalSeconds, or kUndated
    std::uint64_t nameAt;
    std::uint32_t folder;
    std::uint32_t nameSize;
  };
  std::vector<Record> gathered_;
  // Each record's names, a companion after its file behind a NUL, which no name holds.
  std::string names_;
};

}  // namespace zelmor
