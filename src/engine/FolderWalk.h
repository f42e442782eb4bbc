#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/CaptureOrder.h"
#include "engine/Companions.h"
#include "engine/CopyAhead.h"
#include "engine/Dater.h"
#include "engine/DestinationLayout.h"
#include "engine/DatesAhead.h"
#include "engine/FileDate.h"
#include "engine/Finisher.h"
#include "engine/IdenticalFiles.h"
#include "engine/ListAhead.h"
#include "engine/Lister.h"
#include "engine/DestinationNames.h"
#include "engine/RunOutcome.h"
#include "engine/WalkReport.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/WalkView.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// One run's walk over the listed folders. Holds what must last across them: the open
// destination folder and the folders already walked, so that no file is taken twice.
class FolderWalk {
 public:
  FolderWalk(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
             std::atomic<std::int32_t>& runState, WalkView& view, RunOutcome& outcome,
             RunProgress* progress = nullptr, bool listFiles = true);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // Walks a listed folder and its tree. Returns how many of its entries remain; 1 when a
  // stop was requested before it began or it was walked already in this run, 0 when it
  // cannot be entered.
  std::int32_t WalkFolder(const std::string& path);

  // Ends the run after its last listed folder. A run in capture order gives its gathered
  // files their serials and places now, in the order of their dates, and then removes the
  // folders that this emptied. Every run then removes the folders it made in the
  // destination that nothing went into.
  void Finish();

 private:
  // No source folder: the file's folder is the one being walked.
  static constexpr std::uint32_t kNoSource = Finisher::kNoSource;
  using PendingDelete = Finisher::PendingDelete;

  struct Frame;
  // Opens and claims the folder `name` of `base`, whose path is the walk's path now, and
  // reads its entries; then its frame is on top of the stack. Otherwise `remaining` is
  // what its parent counts of it: 0 when it cannot be entered, 1 when it is passed over.
  bool Enter(fs::Dir base, const std::string& name, bool topLevel, std::int32_t& remaining);
  // Opens the sub-folder the walk will enter next, wherever it lies below the folder on
  // top, and has it read while the walk goes on; nothing when one is open already.
  void OpenNextAhead();
  // Waits for the folder opened ahead to be read, and closes it.
  void DropAhead();
  // Acts on a folder's entries in order until one is a folder entered (true) or the
  // folder is done (false).
  bool Step(Frame& f);
  // The entry just walked was a folder that `remaining` entries stayed in.
  void AfterFolder(Frame& f, std::int32_t remaining);
  void EndEntry(Frame& f);
  // Whether the file entry `i` is taken, once its date is known.
  bool Taken(Frame& f, std::size_t i);
  // Keeps the taken file entry `i` for the placing after the walk.
  void Gather(Frame& f, std::size_t i);
  void PlaceGathered();
  // Queues copies of the taken files from entry `from` on, up to the next sub-folder;
  // then, where it is the next folder the walk enters, of the folder read ahead.
  void QueueAhead(Frame& f, std::size_t from);
  void QueueIntoNextFolder(Frame& f);
  // Whether the folder opened ahead will be walked, and its entries are taken: then its
  // copies may be queued or its dates begun before the walk comes to it.
  bool AheadEntries();
  // Discards the copies queued ahead, those of the folder read ahead among them.
  void DiscardQueuedCopies();
  void PushName(const std::string& name);
  // `prepared`: the file's copy made ready ahead, or null. `when`: the file's moment for
  // a layout by date (LocalSeconds).
  bool TakeFile(fs::Dir dir, const std::string& name, std::size_t ext, const std::string& folderPath,
                std::vector<PendingDelete>& pending, fs::PreparedCopy* prepared,
                const std::optional<std::int64_t>& when, std::uint32_t sourceFolder = kNoSource,
                const IdenticalFiles::Source* compared = nullptr);
  // What an operation on the file `name` (at `path`, for the report) came to: counted
  // done or failed by the run's mode; in copy then delete, a copy made waits in `pending`
  // for its source's deletion. Whether the file counts as gone from its folder.
  // `to`: where it went.
  bool CountDone(const std::string& path, const std::string& to, const std::string& name, int err,
                 const fs::FileIdentity& source, bool madeAhead, std::vector<PendingDelete>& pending,
                 std::uint32_t sourceFolder);
  // Groups the folder's files with their companions, once the verdicts are known.
  void GroupCompanions(Frame& f);
  // The group that the file entry `i` leads goes now; its companions later in the walk
  // learn whether they went.
  void TakeLeader(Frame& f, std::size_t i, const std::optional<std::int64_t>& when);
  // Takes a file and its companions (`names`, the leader first). With files the
  // destination holds left, each is judged by its own bytes first; those not there go.
  // `went[k]`: whether member k counts as gone from its folder, as TakeFile's result
  // says of one file.
  void TakeGroup(fs::Dir dir, const std::vector<std::string>& names, const std::string& folderPath,
                 std::vector<PendingDelete>& pending, const std::optional<std::int64_t>& when,
                 std::uint32_t sourceFolder, std::vector<bool>& went);
  // Places `names` (the leader first) as one: one serial, one folder, the same suffix;
  // all of them go or none. `looked`: what was learnt of each comparing it.
  void PlaceGroup(fs::Dir dir, const std::vector<std::string>& names, const std::vector<IdenticalFiles::Source>& looked,
                  const std::string& folderPath, std::vector<PendingDelete>& pending,
                  const std::optional<std::int64_t>& when, std::uint32_t sourceFolder, std::vector<bool>& went);
  // Places the members `going` of a group whose photo the destination holds at `twin`
  // (below it) beside that twin, under its stem; each goes or stays on its own.
  // `went[g]` for `going[g]`.
  void PlaceBesideTwin(fs::Dir dir, const std::vector<std::string>& names, const std::vector<std::size_t>& going,
                       const std::string& twin, const std::vector<IdenticalFiles::Source>& looked,
                       const std::string& folderPath, std::vector<PendingDelete>& pending,
                       std::uint32_t sourceFolder, std::vector<bool>& went);
  // Whether a group can go under `targets`, told before any of it moves: 0, or the
  // reason member `failed` would fail for (a name too long, a source gone since the
  // listing).
  int JudgeGroup(fs::Dir dir, const std::vector<std::string>& names, const std::vector<std::string>& targets,
                 std::size_t& failed);
  // Undoes the first `done` operations of a group that could not go whole. `made`: what
  // each copy was when it was made, so that only that file is removed. `stuck[k]`: set
  // for a member that could not be put back, which stands at its new place. Returns
  // whether every one of them is back where it was.
  bool PutBack(fs::Dir dir, const std::vector<std::string>& names, fs::Dir base,
               const std::vector<std::string>& targets, std::size_t done, bool copying,
               const std::vector<fs::FileIdentity>& made, const std::string& folderPath,
               std::vector<bool>& stuck);
  // Once the dates of the folder the walk is in are all handed out, those of the folder
  // read ahead are begun, so that the workers go on with them while the walk finishes.
  void DateNextFolder();
  void CountLeft(Verdict verdict);
  // Whether a file about to be taken is left where it is, as the destination holds its
  // twin; `looked` keeps what was learnt of it for when it is placed.
  bool LeftAsAlreadyThere(fs::Dir dir, const std::string& name, const std::string& folderPath,
                          fs::PreparedCopy* prepared, IdenticalFiles::Source& looked);
  int Operate(fs::Dir dir, const std::string& name, fs::Dir base, const std::string& target, bool copying,
              fs::FileIdentity& source);
  bool StopRequested() const;
  void Fail(const std::string& path, const char* action, int error);
  // Where the file of `folderPath` went under the name `target` that the folder chosen
  // last (the layout's TargetFolder) gave it.
  std::string PlacedPath(const std::string& folderPath, const std::string& target) const;
  // The files of a taken kind among the entries a stopped folder did not come to.
  void CountRestNotReached(Frame& f);
  // Files counted as taken whose operation a stop ended before anything of it stood:
  // they are where they were, among the files the run did not reach.
  void NotReachedAfterAll(std::uint64_t files);
  // The file or group just placed holds the serial: the next one gets the serial after
  // it, and a date folder split into numbered folders counts it. A file that failed
  // uses none, so the names given stay contiguous and the serial stored is one past the
  // last name given.
  void UseSerial();
  // Adds a copy's data to the bytes the run has copied, unless it was made ahead.
  void CountCopied(const fs::FileIdentity& source, bool madeAhead);

  fs::FileSystem& fs_;
  const Settings& settings_;
  RunParameters& params_;
  std::atomic<std::int32_t>& runState_;
  WalkView& view_;
  RunOutcome& outcome_;
  // The rows of the files and the failures, gathered into outcome_.
  WalkReport report_;
  RunProgress* progress_;
  bool extracting_;
  fs::FolderHandle destination_;
  int destinationError_ = 0;
  // Deletes copied sources once their copies are durable, removes the folders the run
  // emptied or made for nothing, and finds walked folders again in capture order.
  Finisher finisher_;
  // The folder of the destination each taken file goes into.
  DestinationLayout layout_;
  // Copies of the files ahead in the current folder, written while earlier ones are named.
  std::unique_ptr<CopyAhead> copyAhead_;
  // Judges the files by kind and date, reading their dates ahead of the walk.
  Dater dater_;
  // Knows the folders the run has taken already, and counts what a stop left unwalked.
  Lister lister_;
  // Whether a date bound is on.
  bool bounded_;
  // Whether files are dated at all: for a bound, an order or folders by date.
  bool dated_;
  // A run in capture order: the walk gathers the taken files, Finish places them.
  bool gathering_;
  CaptureOrder gathered_;
  // Finds the files the destination holds already; null unless the run leaves them.
  std::unique_ptr<IdenticalFiles> identical_;
  // Reads capture dates on worker threads ahead of the walk; null without them.
  DatesAhead* datesAhead_;
  // The folders being walked, the listed one first; and the path of the last, grown and
  // cut back a name at a time.
  std::vector<std::unique_ptr<Frame>> stack_;
  std::string path_;
  // Reads the next folder while the walk acts on the one it is in; null on one core.
  std::unique_ptr<ListAhead> listAhead_;
  // The folder opened for listAhead_: `name` in the open folder `base`.
  struct OpenedAhead {
    bool pending = false;
    fs::Dir base = fs::kNoDir;
    std::string name;
    int error = 0;  // of opening it
    fs::Dir dir = fs::kNoDir;
    // Its entries, taken before the walk comes to it when its first copies are queued
    // behind those of the folder before it; entries before `queuedUpTo` are queued or
    // passed over.
    bool listed = false;
    int listError = 0;
    std::vector<fs::Entry> entries;
    std::size_t queuedUpTo = 0;
    // What it is, once looked at for that: a folder the walk will not walk gets no copies.
    bool identified = false;
    int identifyError = 0;
    fs::FolderId id;
    // Its verdicts and dates, begun before the walk comes to it.
    bool datingTried = false;
    bool sortedOut = false;
    EntryDates dating;
  };
  OpenedAhead ahead_;
  // Whether the copies of the folder read ahead may be queued before the walk enters it:
  // when which files it takes is known from their names alone and nothing the walk does
  // between the two folders takes a file.
  bool copiesAcrossFolders_ = false;
};

}  // namespace zelmor
