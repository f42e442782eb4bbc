#include "engine/DestinationLayout.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "engine/DateFolders.h"
#include "engine/platform/Platform.h"

namespace zelmor {

DestinationLayout::DestinationLayout(fs::FileSystem& fs, const RunParameters& params, bool extracting,
                                     const fs::FolderHandle& destination, Finisher& finisher,
                                     std::function<void(const fs::FolderId&)> claim)
    : fs_(fs),
      params_(params),
      extracting_(extracting),
      destination_(destination),
      finisher_(finisher),
      claim_(std::move(claim)) {}

int DestinationLayout::TargetFolder(fs::Dir sourceDir, const std::optional<std::int64_t>& when, fs::Dir& base,
                                    std::size_t& nameStart) {
  nameStart = params_.DestTail;
  if (!extracting_) {
    base = sourceDir;
    return 0;
  }
  base = destination_.get();
  if (params_.Layout != FolderLayout::Numbered) return DateTarget(when, base);
  if (params_.PartSize == 0) return 0;
  const std::size_t slash = params_.DestPath.find(platform::kSeparator, params_.DestTail);
  const std::string folder = params_.DestPath.substr(params_.DestTail, slash - params_.DestTail);
  if (folder != subFolderName_) {
    subFolderName_ = folder;
    suffixes_ = SuffixMemory();
    subFolderError_ = OpenOrMakeFolder(base, {}, folder, subFolder_);
  }
  if (subFolderError_ != 0) return subFolderError_;
  base = subFolder_.get();
  nameStart = slash + 1;
  return 0;
}

std::string DestinationLayout::BelowDestination(const std::string& target) const {
  // The folders TargetFolder chose for the file just placed.
  std::string path;
  const bool dated = params_.Layout != FolderLayout::Numbered;
  if (dated) path = dateFolderName_;
  if (dated ? params_.PartSize > 0 : params_.PartSize != 0) path = platform::JoinPath(path, subFolderName_);
  return platform::JoinPath(path, target);
}

int DestinationLayout::OpenOrMakeFolder(fs::Dir base, const std::string& within, const std::string& path,
                                        fs::FolderHandle& out) {
  out.Reset();
  fs::FolderHandle at;
  fs::Dir parent = base;
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find(platform::kSeparator, begin);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(begin, end - begin);
    begin = end + 1;
    fs::Dir sub = fs::kNoDir;
    int err = fs_.OpenFolder(parent, name, false, sub);
    if (err == ENOENT) {
      // A folder is made when its first file needs it, so that a run that takes nothing
      // leaves no empty folder; one that an earlier run began is taken as it is.
      const int made = fs_.MakeFolder(parent, name);
      if (made == 0) finisher_.Made(platform::JoinPath(within, path.substr(0, end)));
      err = made != 0 && made != EEXIST ? made : fs_.OpenFolder(parent, name, false, sub);
    }
    if (err != 0) return err;
    at = fs::FolderHandle(fs_, sub);
    parent = at.get();
  }
  // Files go into it from now on: it is never walked as a source in this run, however
  // it is reached (listed later, through a link).
  fs::FolderId id;
  if (fs_.IdentifyFolder(parent, id) == 0) claim_(id);
  out = std::move(at);
  return 0;
}

int DestinationLayout::DateTarget(const std::optional<std::int64_t>& when, fs::Dir& base) {
  const std::string folder = DateFolderPath(params_.Layout, when);
  if (folder != dateFolderName_) {
    dateFolderName_ = folder;
    subFolderName_.clear();
    suffixes_ = SuffixMemory();
    dateFolderError_ = OpenOrMakeFolder(base, {}, folder, dateFolder_);
    if (dateFolderError_ == 0 && params_.PartSize > 0 && dateFills_.count(folder) == 0) FindDateFolderFill(folder);
  }
  if (dateFolderError_ != 0) return dateFolderError_;
  base = dateFolder_.get();
  if (params_.PartSize <= 0) return 0;
  // Each date folder is split on its own: its numbered folders count from 000001, each
  // filled with PartSize files before the next is begun. A file placed counts in it
  // (Placed); one that failed leaves its place to the next.
  DateFolderFill& fill = dateFills_[folder];
  if (fill.filled >= params_.PartSize) {
    ++fill.number;
    fill.filled = 0;
  }
  const std::string numbered = FolderName(fill.number);
  if (numbered != subFolderName_) {
    subFolderName_ = numbered;
    suffixes_ = SuffixMemory();
    subFolderError_ = OpenOrMakeFolder(base, folder, numbered, subFolder_);
  }
  if (subFolderError_ != 0) return subFolderError_;
  base = subFolder_.get();
  return 0;
}

void DestinationLayout::FindDateFolderFill(const std::string& folder) {
  // A date folder an earlier run began goes on in its highest numbered folder, as full
  // as that one is now; files put there by hand count too.
  DateFolderFill fill;
  std::vector<fs::Entry> entries;
  if (fs_.ListFolder(dateFolder_.get(), entries) == 0) {
    std::int64_t highest = -1;
    for (const fs::Entry& e : entries) {
      if (e.kind == fs::EntryKind::Folder) highest = std::max(highest, NumberedFolderNumber(e.name));
    }
    fs::Dir last = fs::kNoDir;
    if (highest >= 0 && fs_.OpenFolder(dateFolder_.get(), FolderName(highest), false, last) == 0) {
      const fs::FolderHandle lastFolder(fs_, last);
      entries.clear();
      fill.number = highest;
      fill.filled = fs_.ListFolder(last, entries) == 0 ? static_cast<std::int64_t>(entries.size()) : params_.PartSize;
    }
  }
  dateFills_[folder] = fill;
}

void DestinationLayout::Placed() {
  if (extracting_ && params_.Layout != FolderLayout::Numbered && params_.PartSize > 0) ++dateFills_[dateFolderName_].filled;
}

void DestinationLayout::Close() {
  subFolder_.Reset();
  dateFolder_.Reset();
  subFolderName_.clear();
  dateFolderName_.clear();
}

}  // namespace zelmor
