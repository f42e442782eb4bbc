#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/Dater.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// Puts a folder's entries, files and sub-folders together, in the order a run takes them:
// by the ASCII-upper-cased name, ties by the name's own bytes.
void SortEntries(std::vector<fs::Entry>& entries);

// What the walk's first stage knows across the folders of a run: which folders are its
// own already (walked, the destination, the folders files go into), so that no file is
// taken twice, and what a stop left unwalked.
class Lister {
 public:
  Lister(fs::FileSystem& fs, const Dater& dater) : fs_(fs), dater_(dater) {}
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  // The destination, which is never walked as a source.
  void SetDestination(const fs::FolderId& id);
  // Takes the folder for the run: false when it was taken already (walked, the
  // destination, a folder files go into).
  bool Claim(const fs::FolderId& id) { return claimed_.insert(id).second; }
  bool Claimed(const fs::FolderId& id) const { return claimed_.count(id) != 0; }
  // Whether the open folder lies below the destination, at any depth.
  bool WithinDestination(fs::Dir dir);
  // The files of a taken kind in the folder `name` of `base` and below it, found as the
  // walk would find them, which a stop kept the walk from.
  std::uint64_t CountNotReached(fs::Dir base, const std::string& name, bool topLevel);

 private:
  struct FolderIdHash {
    std::size_t operator()(const fs::FolderId& id) const {
      return std::hash<std::uint64_t>()(id.inode * 1000003u ^ id.device);
    }
  };

  fs::FileSystem& fs_;
  const Dater& dater_;
  std::unordered_set<fs::FolderId, FolderIdHash> claimed_;
  std::optional<fs::FolderId> destinationId_;
};

}  // namespace zelmor
