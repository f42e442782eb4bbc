#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/WalkReport.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// The last stage of a run's walk: what may happen to a source only once its file is safe
// elsewhere, and to the folders the run emptied or made. It deletes the sources of copies
// once the copies are durable, removes the source folders the run emptied, removes the
// folders the run made in the destination that nothing went into, and, for a run in
// capture order, finds the walked folders again when their files are placed after the walk.
class Finisher {
 public:
  // No source folder: the file's folder is the one being walked.
  static constexpr std::uint32_t kNoSource = UINT32_MAX;

  // A copy made whose source waits for the copy to be durable before it is deleted.
  struct PendingDelete {
    std::string name;
    fs::FileIdentity source;           // what was copied: only that may be deleted
    std::uint32_t folder = kNoSource;  // its folder among the walked ones, in capture order
  };

  // `destination`: the run's destination folder, open for the whole run (or not open, in
  // a run that renames in place). `removeEmptied`: whether folders the run empties go.
  Finisher(fs::FileSystem& fs, WalkReport& report, const fs::FolderHandle& destination, bool extracting,
           bool removeEmptied);
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

  // Deletes the sources of the copies in `pending` once the copies are on stable storage,
  // each only while its name still leads to the very file copied; `pending` is then empty.
  // `dir` and `folderPath`: the folder being walked, for sources without a folder of their own.
  void DeleteCopiedSources(fs::Dir dir, const std::string& folderPath, std::vector<PendingDelete>& pending);

  // The folder `name` of `parent` was just walked and nothing in it remains: it goes when
  // the run removes emptied folders. Whether it went.
  bool RemoveEmptied(fs::Dir parent, const std::string& name);

  // The run made the folder `path` (below the destination) for a file about to go into it.
  void Made(std::string path);
  // Removes the folders this run made that nothing went into, the deepest first. Each is
  // closed by its user before.
  void RemoveFoldersMadeForNothing();

  // A run in capture order: the folder `name` (within `parent`, or a listed folder's path as
  // listed when `parent` is kNoSource), which is `id`, is walked. Returns its number.
  std::uint32_t AddSource(std::uint32_t parent, const std::string& name, const fs::FolderId& id);
  // The walk left the folder, `remaining` of its entries staying.
  void SourceLeft(std::uint32_t folder, std::int32_t remaining);
  // A gathered file's operation took it out of its folder.
  void Placed(std::uint32_t folder);
  // Opens a walked folder again, through its parents, if it is the very folder walked.
  int OpenSource(std::uint32_t folder, fs::Dir& dir);
  std::string SourcePath(std::uint32_t folder) const;
  // Once every gathered file is placed: in reverse walk order, the folders this emptied are
  // removed, their parents counting them gone; then the walked folders are closed.
  void RemoveEmptiedSources();

 private:
  // A folder a run in capture order walked: where it is, what it is, and how many of its
  // entries remain.
  struct SourceFolder {
    std::uint32_t parent = kNoSource;  // kNoSource: a listed folder
    std::string name;                  // within its parent; a listed folder's path as listed
    fs::FolderId id;
    std::int32_t remaining = 0;
    bool emptied = false;   // its last remaining entries went when the gathered files were placed
    bool relisted = false;  // listed again when it was first opened to place its files
  };

  void CloseSource(std::uint32_t folder);

  fs::FileSystem& fs_;
  WalkReport& report_;
  RunOutcome& outcome_;
  const fs::FolderHandle& destination_;
  bool extracting_;
  bool removeEmptied_;
  // The folders this run made in the destination, by their path in it, in the order made.
  std::vector<std::string> madeFolders_;
  std::vector<SourceFolder> sourceFolders_;
  // Source folders open while gathered files are placed, the most recently used first.
  std::vector<std::pair<std::uint32_t, fs::FolderHandle>> openSources_;
};

}  // namespace zelmor
