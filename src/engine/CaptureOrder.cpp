/*
 * Packs the names of each gathered file and its companions into one buffer, NUL-separated, beside
 * small records that point into it. Sort moves the records and leaves the buffer alone, so their
 * offsets stay right; At and FilesFrom then take positions in the current record order.
 */
#include "engine/CaptureOrder.h"

#include <algorithm>
#include <string_view>

namespace zelmor {

void CaptureOrder::Gather(const std::optional<std::int64_t>& when, std::uint32_t folder,
                          const std::vector<const std::string*>& names) {
  const std::size_t at = names_.size();
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) names_ += '\0';
    names_ += *names[k];
  }
  gathered_.push_back(Record{when.value_or(kUndated), at, folder, static_cast<std::uint32_t>(names_.size() - at)});
}

void CaptureOrder::Sort() {
  // By date, ties in the order the walk met the files; files without a date come last.
  std::stable_sort(gathered_.begin(), gathered_.end(), [](const Record& a, const Record& b) { return a.when < b.when; });
}

CaptureOrder::Gathered CaptureOrder::At(std::size_t i) const {
  const Record& r = gathered_[i];
  Gathered g;
  if (r.when != kUndated) g.when = r.when;
  g.folder = r.folder;
  const std::string_view all(names_.data() + r.nameAt, r.nameSize);
  // With "a.jpg\0a.xmp", 11 bytes, the names start at 0 and 6, then at becomes 12 and ends the
  // loop.
  for (std::size_t at = 0; at <= all.size();) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    g.names.emplace_back(all.substr(at, end - at));
    at = end + 1;
  }
  return g;
}

std::uint64_t CaptureOrder::FilesFrom(std::size_t i) const {
  std::uint64_t files = 0;
  for (std::size_t rest = i; rest < gathered_.size(); ++rest) {
    const std::string_view names(names_.data() + gathered_[rest].nameAt, gathered_[rest].nameSize);
    // Names are separated, not terminated, so a record holds one more name than NULs.
    files += 1 + static_cast<std::uint64_t>(std::count(names.begin(), names.end(), '\0'));
  }
  return files;
}

void CaptureOrder::Clear() {
  gathered_ = {};
  names_ = {};
}

}  // namespace zelmor
