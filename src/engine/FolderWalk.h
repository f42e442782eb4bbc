#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/CopyAhead.h"
#include "engine/DatesAhead.h"
#include "engine/FileDate.h"
#include "engine/DestinationNames.h"
#include "engine/RunOutcome.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/WalkView.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// Puts a folder's entries, files and sub-folders together, in the order a run takes them:
// by the ASCII-upper-cased name, ties by the name's own bytes.
void SortEntries(std::vector<fs::Entry>& entries);

// One run's walk over the listed folders. Holds what must last across them: the open
// destination folder and the folders already walked, so that no file is taken twice.
class FolderWalk {
 public:
  FolderWalk(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
             std::atomic<std::int32_t>& runState, WalkView& view, RunOutcome& outcome,
             RunProgress* progress = nullptr);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // Walks a listed folder and its tree. Returns how many of its entries remain; 1 when a
  // stop was requested before it began or it was walked already in this run, 0 when it
  // cannot be entered.
  std::int32_t WalkFolder(const std::string& path);

 private:
  struct PendingDelete {
    std::string name;
    fs::FileIdentity source;  // what was copied: only that may be deleted
  };
  struct FolderIdHash {
    std::size_t operator()(const fs::FolderId& id) const {
      return std::hash<std::uint64_t>()(id.inode * 1000003u ^ id.device);
    }
  };

  struct Frame;
  // Opens and claims the folder `name` of `base`, whose path is the walk's path now, and
  // reads its entries; then its frame is on top of the stack. Otherwise `remaining` is
  // what its parent counts of it: 0 when it cannot be entered, 1 when it is passed over.
  bool Enter(fs::Dir base, const std::string& name, bool topLevel, std::int32_t& remaining);
  // Acts on a folder's entries in order until one is a folder entered (true) or the
  // folder is done (false).
  bool Step(Frame& f);
  // The entry just walked was a folder that `remaining` entries stayed in.
  void AfterFolder(Frame& f, std::int32_t remaining);
  void EndEntry(Frame& f);
  // Whether the file entry `i` is taken, once its date is known.
  bool Taken(Frame& f, std::size_t i);
  // Queues copies of the taken files from entry `from` on, up to the next sub-folder.
  void QueueAhead(Frame& f, std::size_t from);
  void PushName(const std::string& name);
  // Whether the open folder lies below the destination, at any depth.
  bool WithinDestination(fs::Dir dir);
  // `prepared`: the file's copy made ready ahead, or null.
  bool TakeFile(fs::Dir dir, const std::string& name, std::size_t ext, const std::string& folderPath,
                std::vector<PendingDelete>& pending, fs::PreparedCopy* prepared);
  // What becomes of a file the walk meets: taken, or left and why.
  enum class Verdict : char { Take, BeforeRange, AfterRange, Extension, Gone };
  // The date rule alone, for a file of a taken extension; may run on a worker thread.
  Verdict JudgeDate(fs::Dir dir, const std::string& name, FileDate& date) const;
  void CountLeft(Verdict verdict);
  int Operate(fs::Dir dir, const std::string& name, fs::Dir base, const std::string& target, bool copying,
              fs::FileIdentity& source);
  // The folder that DestPath's name part is relative to, and where that part begins.
  int TargetFolder(fs::Dir sourceDir, fs::Dir& base, std::size_t& nameStart);
  void DeleteCopiedSources(fs::Dir dir, const std::string& folderPath, std::vector<PendingDelete>& pending);
  bool StopRequested() const;
  void Fail(const std::string& path, const char* action, int error);
  // Adds a copy's data to the bytes the run has copied, unless it was made ahead.
  void CountCopied(const fs::FileIdentity& source, bool madeAhead);

  fs::FileSystem& fs_;
  const Settings& settings_;
  RunParameters& params_;
  std::atomic<std::int32_t>& runState_;
  WalkView& view_;
  RunOutcome& outcome_;
  RunProgress* progress_;
  bool extracting_;
  fs::FolderHandle destination_;
  int destinationError_ = 0;
  std::unordered_set<fs::FolderId, FolderIdHash> claimed_;
  std::optional<fs::FolderId> destinationId_;
  // The numbered sub-folder files go into now, open once for all of its files. Serials
  // only grow, so a folder that was left is not come back to.
  std::string subFolderName_;
  fs::FolderHandle subFolder_;
  int subFolderError_ = 0;
  SuffixMemory suffixes_;
  // Copies of the files ahead in the current folder, written while earlier ones are named.
  std::unique_ptr<CopyAhead> copyAhead_;
  // Whether a date bound is on, so that files are dated at all.
  bool dated_;
  // Reads capture dates when the run is asked to judge by them; null otherwise.
  std::unique_ptr<CaptureDateReader> captureDates_;
  // Reads capture dates on worker threads ahead of the walk.
  std::unique_ptr<DatesAhead> datesAhead_;
  // The folders being walked, the listed one first; and the path of the last, grown and
  // cut back a name at a time.
  std::vector<std::unique_ptr<Frame>> stack_;
  std::string path_;
};

}  // namespace zelmor
