#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/DestinationNames.h"
#include "engine/Finisher.h"
#include "engine/RunParameters.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// Where in the destination the placer puts a file: the destination itself, its numbered
// folders of PartSize files, or the folder of the file's date (with numbered folders of
// its own). Folders are made when their first file needs them, and the one files go into
// now stays open for all of its files.
class DestinationLayout {
 public:
  // `claim`: told of every folder files go into, which the walk then never takes as a
  // source. `finisher`: told of every folder made, so that one nothing went into goes.
  // `extracting`: files go into the destination, else they are renamed in place.
  DestinationLayout(fs::FileSystem& fs, const RunParameters& params, bool extracting,
                    const fs::FolderHandle& destination, Finisher& finisher,
                    std::function<void(const fs::FolderId&)> claim);
  DestinationLayout(const DestinationLayout&) = delete;
  DestinationLayout& operator=(const DestinationLayout&) = delete;

  // The folder that the name part of the run's DestPath (the serial name just built, with
  // its numbered folder) is relative to, and where that part begins: for a file of the
  // moment `when` (LocalSeconds) in the layout by date; renaming in place, the file's own
  // folder `sourceDir`.
  int TargetFolder(fs::Dir sourceDir, const std::optional<std::int64_t>& when, fs::Dir& base, std::size_t& nameStart);
  // The path below the destination of `target`, the name given in the folder that
  // TargetFolder chose last.
  std::string BelowDestination(const std::string& target) const;
  // Opens the folder `path` (one or more names) below `base`, making what is missing.
  // `within`: where `base` lies in the destination ("" for the destination itself).
  int OpenOrMakeFolder(fs::Dir base, const std::string& within, const std::string& path, fs::FolderHandle& out);
  // A file or group was placed in the folder TargetFolder chose last: a date folder split
  // into numbered folders counts it. One that failed leaves its place to the next.
  void Placed();
  // The names known taken in the folder files go into now.
  SuffixMemory& suffixes() { return suffixes_; }
  // Closes the folders files went into, so that those made for nothing can be removed.
  void Close();

 private:
  // The folder of the file's date, and within it the numbered folder it fills.
  int DateTarget(const std::optional<std::int64_t>& when, fs::Dir& base);
  // Where a date folder's numbered folders go on: its highest, with the entries it holds.
  void FindDateFolderFill(const std::string& folder);

  fs::FileSystem& fs_;
  const RunParameters& params_;
  const bool extracting_;
  const fs::FolderHandle& destination_;
  Finisher& finisher_;
  std::function<void(const fs::FolderId&)> claim_;
  // The numbered sub-folder files go into now, open once for all of its files. Serials
  // only grow, so a folder that was left is not come back to.
  std::string subFolderName_;
  fs::FolderHandle subFolder_;
  int subFolderError_ = 0;
  SuffixMemory suffixes_;
  // Folders by date: the one files go into now, and for each date folder met, the number
  // of the numbered folder being filled and the entries it holds.
  std::string dateFolderName_;
  fs::FolderHandle dateFolder_;
  int dateFolderError_ = 0;
  struct DateFolderFill {
    std::int64_t number = 1;
    std::int64_t filled = 0;
  };
  std::unordered_map<std::string, DateFolderFill> dateFills_;
};

}  // namespace zelmor
