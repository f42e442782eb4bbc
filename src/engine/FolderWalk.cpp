#include "engine/FolderWalk.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <string_view>
#include <thread>
#include <cerrno>

#include "engine/AsciiCase.h"
#include "engine/DateFolders.h"
#include "engine/DestinationNames.h"
#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// Copies whose sources wait for one flush of the destination before they are deleted.
constexpr std::size_t kDeleteBatch = 1000;

std::string Join(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || !platform::IsSeparator(path.back())) path += platform::kSeparator;
  return path + name;
}

// The date rule a run's settings give.
Dater::Rule DateRuleOf(const Settings& settings, const RunParameters& params) {
  Dater::Rule rule;
  rule.lowerBound = settings.swDate0 != 0;
  rule.upperBound = settings.swDate1 != 0;
  rule.byCapture = settings.DateSource == static_cast<std::int32_t>(DateSource::Capture);
  // Files are ordered and placed by the capture date, else the creation time, whichever
  // date the bounds are applied to.
  const bool placedByDate = params.Order == SerialOrder::Capture ||
                            (settings.MoveFile != 0 && params.Layout != FolderLayout::Numbered);
  rule.dated = rule.Bounded() || placedByDate;
  rule.readsCaptureDates = (rule.Bounded() && rule.byCapture) || placedByDate;
  rule.from = params.DateFrom;
  rule.to = params.DateTo;
  rule.dayFrom = params.DayFrom;
  rule.dayTo = params.DayTo;
  return rule;
}

std::int32_t NextSerial(std::int32_t serial) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(serial) + 1u);
}

}  // namespace

// One folder of the walk in progress: its entries, what is known of them, and where the
// walk is among them. The walk keeps one per level on the heap, so that a tree of any
// depth is walked without deepening the call stack.
struct FolderWalk::Frame {
  Frame(fs::FileSystem& fs, fs::Dir folder, DatesAhead* datesAhead) : handle(fs, folder), dir(folder), ahead(datesAhead) {}
  ~Frame() {
    // Dating workers may still be at this folder's entries: they finish first.
    if (batch != nullptr) ahead->End(*batch);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  fs::FolderHandle handle;
  fs::Dir dir;
  std::size_t parentPathSize = 0;  // the walk's path is cut back to this when the folder is done
  std::vector<fs::Entry> entries;
  std::vector<Verdict> verdicts;
  std::vector<FileDate> dates;
  std::vector<std::size_t> toDate;   // entries whose date decides, in walk order
  std::vector<std::size_t> dateJob;  // entry -> its job, for entries still being dated
  DatesAhead* ahead;
  std::unique_ptr<DatesAhead::Batch> batch;
  fs::Dir copyFolder = fs::kNoDir;
  bool copiesAhead = false;
  std::size_t queuedUpTo = 0;  // entries before this one are queued or passed over
  // Taken entries not copied ahead, as the destination may hold them already (empty when
  // every taken one is).
  std::vector<bool> notAhead;
  std::vector<PendingDelete> pending;
  std::int32_t count = 0;  // entries that remain
  std::size_t next = 0;    // the entry the walk is at
  std::size_t folderScan = 0;  // no sub-folder lies between `next` and this entry
  std::uint32_t source = kNoSource;  // the folder among the walked ones (finisher_), in capture order
  bool stopped = false;
  // Files that go with others as their companions, and which of those placed ahead of
  // their own place in the walk went.
  FolderCompanions companions;
  std::vector<bool> companionWent;
  bool InGroup(std::size_t i) const { return !companions.Empty() && companions.groupOf[i] != FolderCompanions::kNone; }
  // Takes the verdicts and dates sorted out for its entries, and the batch still reading
  // them, which it then ends before the folder closes.
  void Adopt(EntryDates&& sorted) {
    verdicts = std::move(sorted.verdicts);
    dates = std::move(sorted.dates);
    toDate = std::move(sorted.toDate);
    dateJob = std::move(sorted.dateJob);
    batch = std::move(sorted.batch);
  }
};

FolderWalk::FolderWalk(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
                       std::atomic<std::int32_t>& runState, WalkView& view, RunOutcome& outcome,
                       RunProgress* progress, bool listFiles)
    : fs_(fs),
      settings_(settings),
      params_(params),
      runState_(runState),
      view_(view),
      outcome_(outcome),
      report_(outcome, progress, listFiles),
      progress_(progress),
      extracting_(settings.MoveFile != 0),
      finisher_(fs, report_, destination_, settings.MoveFile != 0, settings.DelFolder != 0),
      layout_(fs, params, settings.MoveFile != 0, destination_, finisher_,
              [this](const fs::FolderId& id) { lister_.Claim(id); }),
      dater_(fs, DateRuleOf(settings, params), params.ExtList),
      lister_(fs, dater_),
      bounded_(dater_.rule().Bounded()),
      dated_(dater_.rule().dated),
      gathering_(params.Order == SerialOrder::Capture),
      datesAhead_(dater_.ahead()) {
  fs_.SetVerifyCopies(settings.VerifyCopy != 0);
  // A stop ends the copies being written within a part of their data, not after all of it.
  fs_.StopCopiesWhen(&runState_);
  if ((settings.ExtMode == 1 || settings.ExtMode == 2) && fs.CanPrepareCopies()) {
    const unsigned cores = std::thread::hardware_concurrency();
    // The data of copies made ahead counts as copied once it is written: a large copy
    // shows its bytes long before its first file gets a name.
    copyAhead_ = std::make_unique<CopyAhead>(fs, std::clamp(cores, 1u, 4u),
                                             progress != nullptr ? &progress->bytesCopied : nullptr);
  }
  // On one core a second thread would only take turns with the walk.
  if (std::thread::hardware_concurrency() > 1) listAhead_ = std::make_unique<ListAhead>(fs);
  // A folder's last copies would otherwise wait for their flush alone, before the next
  // folder's are begun; a flush covers the copies of several folders instead.
  copiesAcrossFolders_ = copyAhead_ != nullptr && listAhead_ != nullptr && extracting_ && !dated_ &&
                         !params_.WithCompanions && !params_.LeaveFilesAlreadyThere;
  if (!extracting_) return;
  fs::Dir dir = fs::kNoDir;
  destinationError_ =
      fs_.OpenFolder(fs::kCurrentDir, params_.DestPath.substr(0, params_.DestTail), true, dir);
  if (destinationError_ != 0) return;
  destination_ = fs::FolderHandle(fs_, dir);
  if (params_.LeaveFilesAlreadyThere) identical_ = std::make_unique<IdenticalFiles>(fs_, dir);
  // What runs killed while they copied left here goes before this run adds its own.
  fs_.RemoveLeftTemporaries(dir);
  // The destination is never walked as a source, so nothing gathered is taken again.
  fs::FolderId id;
  if (fs_.IdentifyFolder(dir, id) == 0) {
    lister_.SetDestination(id);
  }
}

FolderWalk::~FolderWalk() {
  // No copy may still be read from a folder about to be closed.
  if (copyAhead_ != nullptr) copyAhead_->DiscardAll();
  DropAhead();
  copyAhead_.reset();
  fs_.StopCopiesWhen(nullptr);
}

bool FolderWalk::StopRequested() const { return runState_.load(std::memory_order_relaxed) < 0; }

void FolderWalk::Fail(const std::string& path, const char* action, int error) {
  report_.Fail(path, action, error);
}

std::string FolderWalk::PlacedPath(const std::string& folderPath, const std::string& target) const {
  if (!extracting_) return Join(folderPath, target);
  return params_.DestPath.substr(0, params_.DestTail) + layout_.BelowDestination(target);
}

void FolderWalk::CountRestNotReached(Frame& f) {
  for (std::size_t i = f.next; i < f.entries.size(); ++i) {
    const fs::Entry& e = f.entries[i];
    if (e.kind == fs::EntryKind::Folder) {
      outcome_.notReached += lister_.CountNotReached(f.dir, e.name, false);
    } else if (e.kind == fs::EntryKind::File && dater_.OfTakenKind(e.name) &&
               !(f.InGroup(i) && f.companions.Follows(i) && f.companionWent[i])) {
      ++outcome_.notReached;
    }
  }
}

void FolderWalk::NotReachedAfterAll(std::uint64_t files) {
  outcome_.taken -= files;
  outcome_.notReached += files;
  if (progress_ != nullptr) progress_->taken.fetch_sub(files, std::memory_order_relaxed);
}

void FolderWalk::UseSerial() {
  params_.SerialNo = NextSerial(params_.SerialNo);
  layout_.Placed();
}

void FolderWalk::CountCopied(const fs::FileIdentity& source, bool madeAhead) {
  // Copies made ahead were counted as their data was written.
  if (progress_ != nullptr && !madeAhead && source.Known()) {
    progress_->bytesCopied.fetch_add(static_cast<std::uint64_t>(source.size), std::memory_order_relaxed);
  }
}

void FolderWalk::PushName(const std::string& name) {
  if (path_.empty() || !platform::IsSeparator(path_.back())) path_ += platform::kSeparator;
  path_ += name;
}

std::int32_t FolderWalk::WalkFolder(const std::string& path) {
  path_ = path;
  std::int32_t remaining = 0;
  if (!Enter(fs::kCurrentDir, path, true, remaining)) return remaining;
  for (;;) {
    OpenNextAhead();
    Frame& f = *stack_.back();
    if (Step(f)) continue;  // a sub-folder was entered: it is on top now
    if (f.stopped) CountRestNotReached(f);
    // Copies written ahead of a stop are of entries never fetched: they vanish. Those of
    // the folder read ahead wait for it, unless it lies within this folder, which is done.
    if (copyAhead_ != nullptr &&
        (ahead_.queuedUpTo == 0 || f.stopped || StopRequested() || !ahead_.pending || ahead_.base == f.dir)) {
      DiscardQueuedCopies();
    }
    finisher_.DeleteCopiedSources(f.dir, path_, f.pending);
    remaining = f.count;
    if (f.source != kNoSource) finisher_.SourceLeft(f.source, f.count);
    const std::size_t parentPathSize = f.parentPathSize;
    if (ahead_.pending && ahead_.base == f.dir) DropAhead();
    stack_.pop_back();  // closes the folder, so that it can be removed
    if (stack_.empty()) return remaining;
    path_.resize(parentPathSize);
    AfterFolder(*stack_.back(), remaining);
  }
}

bool FolderWalk::Enter(fs::Dir base, const std::string& name, bool topLevel, std::int32_t& remaining) {
  remaining = 1;
  if (StopRequested()) {
    outcome_.notReached += lister_.CountNotReached(base, name, topLevel);
    return false;
  }
  // A listed folder may be a link the user chose; below it, links are never followed.
  fs::Dir dir = fs::kNoDir;
  int openError = 0;
  std::optional<int> listError;  // set when the folder was read ahead
  std::vector<fs::Entry> listed;
  std::size_t queuedAhead = 0;  // its entries whose copies are queued already
  std::optional<int> identifyError;  // set when the folder read ahead was looked at
  fs::FolderId id;
  std::optional<EntryDates> sortedAhead;  // set when its dates were begun ahead
  if (ahead_.pending && ahead_.base == base && ahead_.name == name && !topLevel) {
    openError = ahead_.error;
    dir = ahead_.dir;
    if (ahead_.sortedOut) sortedAhead = std::move(ahead_.dating);
    if (ahead_.identified) {
      identifyError = ahead_.identifyError;
      id = ahead_.id;
    }
    if (ahead_.listed) {
      listError = ahead_.listError;
      listed = std::move(ahead_.entries);
      queuedAhead = ahead_.queuedUpTo;
    } else if (openError == 0) {
      listError = listAhead_->Take(listed);
    }
    ahead_ = OpenedAhead{};
  } else {
    openError = fs_.OpenFolder(base, name, topLevel, dir);
  }
  if (const int err = openError) {
    // No dates are begun for a folder that did not open; were they, they end here.
    if (sortedAhead && sortedAhead->batch != nullptr) datesAhead_->End(*sortedAhead->batch);
    Fail(path_, "open folder", err);
    ++outcome_.left.folder;
    remaining = 0;
    return false;
  }
  auto frame = std::make_unique<Frame>(fs_, dir, datesAhead_);
  if (sortedAhead) {
    // The frame owns the batch from here: whichever way the folder ends, its workers
    // finish before the folder closes.
    frame->Adopt(std::move(*sortedAhead));
    if (frame->batch != nullptr) datesAhead_->Entered(*frame->batch);
  }
  if (const int err = identifyError ? *identifyError : fs_.IdentifyFolder(dir, id)) {
    // Before the frame closes the folder its queued copies read from.
    if (queuedAhead > 0) DiscardQueuedCopies();
    Fail(path_, "open folder", err);
    ++outcome_.left.folder;
    return false;
  }
  // Walked already in this run (listed twice, listed inside another, a bind mount), or
  // the destination itself: left alone and counted as remaining.
  if (!lister_.Claim(id)) {
    if (queuedAhead > 0) DiscardQueuedCopies();
    ++outcome_.left.folder;
    return false;
  }
  // A listed folder inside the destination (a numbered sub-folder, one to be filled
  // later) holds what this or an earlier run gathered, and files taken from it would be
  // written back into the same tree. Below a listed folder the check is not needed: the
  // destination itself is claimed, so no walk enters its tree from above.
  if (topLevel && lister_.WithinDestination(dir)) {
    ++outcome_.left.folder;
    return false;
  }
  view_.SetFolderText(name);

  // The entries are read whole before any is acted on: names this walk creates in the
  // folder are never met as entries.
  Frame& f = *frame;
  if (const int err = listError ? *listError : fs_.ListFolder(dir, f.entries)) {
    Fail(path_, "read folder", err);
    ++outcome_.left.folder;
    remaining = 0;
    return false;
  }
  if (listError) {
    f.entries = std::move(listed);
  } else {
    SortEntries(f.entries);
  }

  if (!sortedAhead) {
    EntryDates sorted;
    dater_.SortOut(f.dir, f.entries, sorted, false);
    f.Adopt(std::move(sorted));
  }
  if (params_.WithCompanions) GroupCompanions(f);
  f.copyFolder = extracting_ ? destination_.get() : dir;
  // Copies made ready ahead have hidden temporaries where the file system has no unnamed
  // files: where they may be is said first, so that none a killed run leaves is lost.
  // A run in capture order copies nothing while it walks.
  f.copiesAhead = !gathering_ && copyAhead_ != nullptr && (!extracting_ || destinationError_ == 0) &&
                  fs_.ExpectTemporaries(f.copyFolder) == 0;
  if (f.copiesAhead && identical_ != nullptr) f.notAhead.assign(f.entries.size(), false);
  if (queuedAhead > 0) {
    if (f.copiesAhead) {
      f.queuedUpTo = queuedAhead;
    } else {
      DiscardQueuedCopies();
    }
  }
  if (gathering_) {
    // Files are placed after the walk: their folder is found again by this record.
    f.source = finisher_.AddSource(stack_.empty() ? kNoSource : stack_.back()->source, name, id);
  }
  stack_.push_back(std::move(frame));
  return true;
}

bool FolderWalk::AheadEntries() {
  // A folder the walk will pass over (the destination, one walked already) is not acted
  // on before the walk comes to it.
  if (!ahead_.identified) {
    ahead_.identifyError = fs_.IdentifyFolder(ahead_.dir, ahead_.id);
    ahead_.identified = true;
  }
  if (ahead_.identifyError != 0 || lister_.Claimed(ahead_.id)) return false;
  if (!ahead_.listed) {
    ahead_.listError = listAhead_->Take(ahead_.entries);
    ahead_.listed = true;
  }
  return ahead_.listError == 0;  // an error is told when the walk comes to it
}

void FolderWalk::DateNextFolder() {
  if (datesAhead_ == nullptr || !ahead_.pending || ahead_.datingTried || ahead_.error != 0 || StopRequested()) {
    return;
  }
  ahead_.datingTried = true;
  if (!AheadEntries()) return;
  dater_.SortOut(ahead_.dir, ahead_.entries, ahead_.dating, true);
  ahead_.sortedOut = true;
}

void FolderWalk::OpenNextAhead() {
  if (listAhead_ == nullptr || ahead_.pending || StopRequested()) return;
  // The folder on top is at its entry `next`; each folder below it is walking its entry
  // `next`, so its next sub-folder lies past it.
  for (std::size_t level = stack_.size(); level-- > 0;) {
    Frame& f = *stack_[level];
    if (f.stopped) return;
    f.folderScan = std::max(f.folderScan, level + 1 == stack_.size() ? f.next : f.next + 1);
    while (f.folderScan < f.entries.size() && f.entries[f.folderScan].kind != fs::EntryKind::Folder) ++f.folderScan;
    if (f.folderScan == f.entries.size()) continue;
    // Opened here, on the walk's own thread, as the layers below keep what they learn of
    // the folders the walk opens; a failure is told when the walk comes to the folder.
    ahead_.pending = true;
    ahead_.base = f.dir;
    ahead_.name = f.entries[f.folderScan].name;
    ahead_.error = fs_.OpenFolder(f.dir, ahead_.name, false, ahead_.dir);
    if (ahead_.error == 0) listAhead_->Begin(ahead_.dir);
    return;
  }
}

void FolderWalk::DropAhead() {
  if (!ahead_.pending) return;
  // Its workers finish before the folder closes.
  if (ahead_.dating.batch != nullptr) datesAhead_->End(*ahead_.dating.batch);
  if (ahead_.error == 0) {
    std::vector<fs::Entry> unused;
    if (!ahead_.listed) listAhead_->Take(unused);
    fs_.CloseFolder(ahead_.dir);
  }
  ahead_ = OpenedAhead{};
}

void FolderWalk::DiscardQueuedCopies() {
  copyAhead_->DiscardAll();
  ahead_.queuedUpTo = 0;
}

bool FolderWalk::Taken(Frame& f, std::size_t i) {
  if (f.entries[i].kind != fs::EntryKind::File) return false;
  if (f.batch != nullptr && f.dateJob[i] != SIZE_MAX) {
    datesAhead_->Wait(*f.batch, f.dateJob[i]);
    f.dateJob[i] = SIZE_MAX;
    if (DatesAhead::HandedOut(*f.batch)) DateNextFolder();
  }
  return f.verdicts[i] == Verdict::Take;
}

void FolderWalk::QueueAhead(Frame& f, std::size_t from) {
  f.queuedUpTo = std::max(f.queuedUpTo, from);
  // Topped up in batches: an idle worker is woken once a batch, not once a file.
  const std::size_t depth = copyAhead_->Depth();
  if (copyAhead_->Queued() > depth / 2) return;
  // Never past a sub-folder: its walk uses the same queue.
  while (f.queuedUpTo < f.entries.size() && copyAhead_->Queued() < depth &&
         f.entries[f.queuedUpTo].kind != fs::EntryKind::Folder) {
    // A group is copied whole when its leader's turn comes.
    if (Taken(f, f.queuedUpTo) && !f.InGroup(f.queuedUpTo)) {
      if (!f.notAhead.empty() && identical_->MayHaveTwin(f.dir, f.entries[f.queuedUpTo].name)) {
        f.notAhead[f.queuedUpTo] = true;  // copied, if at all, once it is compared
      } else {
        copyAhead_->Submit(f.dir, f.entries[f.queuedUpTo].name, f.copyFolder);
      }
    }
    ++f.queuedUpTo;
  }
  QueueIntoNextFolder(f);
}

void FolderWalk::QueueIntoNextFolder(Frame& f) {
  if (!copiesAcrossFolders_ || !f.copiesAhead || !ahead_.pending || ahead_.error != 0 || StopRequested() ||
      &f != stack_.back().get() || copyAhead_->Queued() >= copyAhead_->Depth()) {
    return;
  }
  // The folder read ahead must be the very next one the walk enters, with no file taken
  // on the way: a sub-folder where this folder's queue stops, or, once it is all queued,
  // the parent's next sub-folder with no file of a taken kind before it.
  bool next = false;
  if (f.queuedUpTo < f.entries.size()) {
    next = f.entries[f.queuedUpTo].kind == fs::EntryKind::Folder && ahead_.base == f.dir &&
           f.entries[f.queuedUpTo].name == ahead_.name;
  } else if (stack_.size() >= 2) {
    const Frame& parent = *stack_[stack_.size() - 2];
    if (parent.stopped || ahead_.base != parent.dir || parent.folderScan >= parent.entries.size() ||
        parent.entries[parent.folderScan].name != ahead_.name) {
      return;
    }
    next = true;
    for (std::size_t k = parent.next + 1; k < parent.folderScan && next; ++k) {
      next = !(parent.entries[k].kind == fs::EntryKind::File && parent.verdicts[k] == Verdict::Take);
    }
  }
  if (!next || !AheadEntries()) return;
  const std::vector<fs::Entry>& entries = ahead_.entries;
  while (ahead_.queuedUpTo < entries.size() && copyAhead_->Queued() < copyAhead_->Depth() &&
         entries[ahead_.queuedUpTo].kind != fs::EntryKind::Folder) {
    const fs::Entry& entry = entries[ahead_.queuedUpTo];
    if (entry.kind == fs::EntryKind::File && dater_.OfTakenKind(entry.name)) {
      copyAhead_->Submit(ahead_.dir, entry.name, destination_.get());
    }
    ++ahead_.queuedUpTo;
  }
}

bool FolderWalk::Step(Frame& f) {
  while (!f.stopped && f.next < f.entries.size()) {
    const std::size_t i = f.next;
    const fs::Entry& entry = f.entries[i];
    ++f.count;
    switch (entry.kind) {
      case fs::EntryKind::Folder: {
        const std::size_t parentPathSize = path_.size();
        PushName(entry.name);
        std::int32_t remaining = 0;
        if (Enter(f.dir, entry.name, false, remaining)) {
          stack_.back()->parentPathSize = parentPathSize;
          return true;
        }
        path_.resize(parentPathSize);
        AfterFolder(f, remaining);
        continue;
      }
      case fs::EntryKind::File: {
        if (f.InGroup(i) && f.companions.Follows(i)) {
          // A companion went, or stayed, with its leader, wherever that lies in the walk.
          if (f.companionWent[i]) --f.count;
          break;
        }
        const bool take = Taken(f, i);
        if (f.verdicts[i] != Verdict::Gone) {
          FileRow& row = report_.Row(Join(path_, entry.name));
          row.dated = dated_ && f.verdicts[i] != Verdict::Extension;
          if (row.dated) row.date = f.dates[i];
          if (!take) {
            row.fate = FileFate::Left;
            row.why = f.verdicts[i] == Verdict::BeforeRange  ? LeftWhy::BeforeRange
                      : f.verdicts[i] == Verdict::AfterRange ? LeftWhy::AfterRange
                                                              : LeftWhy::Extension;
          }
        }
        // Whatever its date was read for: the reading of its metadata failed.
        if (dated_ && f.verdicts[i] != Verdict::Extension && f.dates[i].unreadable) {
          outcome_.unreadable.push_back(Join(path_, entry.name));
        }
        if (dated_ && f.verdicts[i] != Verdict::Extension) {
          if (f.dates[i].fellBack) outcome_.fellBack.push_back(Join(path_, entry.name));
        }
        if (!take) {
          CountLeft(f.verdicts[i]);
          break;
        }
        if (gathering_) {
          Gather(f, i);  // stays counted until it is placed
          break;
        }
        if (f.InGroup(i)) {
          TakeLeader(f, i, dated_ ? LocalSeconds(f.dates[i]) : std::nullopt);
          if (f.pending.size() >= kDeleteBatch) finisher_.DeleteCopiedSources(f.dir, path_, f.pending);
          break;
        }
        fs::PreparedCopy prepared;
        bool ahead = f.copiesAhead;
        if (ahead) {
          QueueAhead(f, i);
          ahead = f.notAhead.empty() || !f.notAhead[i];
          if (ahead) {
            prepared = copyAhead_->Next();
            // The queue follows the walk's order; a copy of any other file is never named
            // for this one.
            if (prepared.from != f.dir || prepared.name != entry.name) {
              fs_.DiscardCopy(prepared);
              DiscardQueuedCopies();
              f.copiesAhead = false;
              ahead = false;
            }
          }
          if (f.copiesAhead) QueueAhead(f, i + 1);
        }
        const std::optional<std::int64_t> when = dated_ ? LocalSeconds(f.dates[i]) : std::nullopt;
        if (TakeFile(f.dir, entry.name, entry.name.rfind('.'), path_, f.pending, ahead ? &prepared : nullptr,
                     when)) {
          --f.count;
        }
        if (f.pending.size() >= kDeleteBatch) finisher_.DeleteCopiedSources(f.dir, path_, f.pending);
        break;
      }
      case fs::EntryKind::Link:
      case fs::EntryKind::Other:
        // Links are not followed and special files are not data: they stay, counted.
        ++outcome_.left.link;
        {
          FileRow& row = report_.Row(Join(path_, entry.name));
          row.fate = FileFate::Left;
          row.why = LeftWhy::Link;
        }
        if (progress_ != nullptr) progress_->left.fetch_add(1, std::memory_order_relaxed);
        break;
    }
    EndEntry(f);
  }
  return false;
}

void FolderWalk::Gather(Frame& f, std::size_t i) {
  // A leader's companions go with it.
  std::vector<const std::string*> names{&f.entries[i].name};
  if (f.InGroup(i)) {
    for (const std::size_t m : f.companions.groups[f.companions.groupOf[i]].members) names.push_back(&f.entries[m].name);
  }
  gathered_.Gather(LocalSeconds(f.dates[i]), f.source, names);
}

void FolderWalk::Finish() {
  if (gathering_) {
    PlaceGathered();
    finisher_.RemoveEmptiedSources();
  }
  // Closed first: an open folder cannot be removed everywhere.
  layout_.Close();
  finisher_.RemoveFoldersMadeForNothing();
}

void FolderWalk::PlaceGathered() {
  gathered_.Sort();
  std::vector<PendingDelete> pending;
  std::uint32_t pathOf = kNoSource;
  std::string folderPath;
  for (std::size_t placing = 0; placing < gathered_.size(); ++placing) {
    // Files not reached when a stop comes stay where they are, untouched.
    if (StopRequested()) {
      outcome_.notReached += gathered_.FilesFrom(placing);
      break;
    }
    const CaptureOrder::Gathered g = gathered_.At(placing);
    const std::string& name = g.names.front();
    if (g.folder != pathOf) {
      pathOf = g.folder;
      folderPath = finisher_.SourcePath(g.folder);
    }
    fs::Dir dir = fs::kNoDir;
    if (const int err = finisher_.OpenSource(g.folder, dir)) {
      // The folder went, or another took its place, since the walk: its files are not
      // looked for elsewhere.
      Fail(Join(folderPath, name), "open folder", err);
      continue;
    }
    const std::optional<std::int64_t>& when = g.when;
    if (g.names.size() > 1) {
      std::vector<bool> went;
      TakeGroup(dir, g.names, folderPath, pending, when, g.folder, went);
      for (const bool w : went) {
        if (w) finisher_.Placed(g.folder);
      }
    } else if (TakeFile(dir, name, name.rfind('.'), folderPath, pending, nullptr, when, g.folder)) {
      finisher_.Placed(g.folder);
    }
    if (pending.size() >= kDeleteBatch) finisher_.DeleteCopiedSources(fs::kNoDir, {}, pending);
  }
  finisher_.DeleteCopiedSources(fs::kNoDir, {}, pending);
  gathered_.Clear();
}

void FolderWalk::AfterFolder(Frame& f, std::int32_t remaining) {
  if (remaining == 0) {
    --f.count;
    finisher_.RemoveEmptied(f.dir, f.entries[f.next].name);
  }
  EndEntry(f);
}

void FolderWalk::EndEntry(Frame& f) {
  if (StopRequested()) f.stopped = true;
  ++f.next;
}

void FolderWalk::CountLeft(Verdict verdict) {
  switch (verdict) {
    case Verdict::BeforeRange: ++outcome_.left.beforeRange; break;
    case Verdict::AfterRange: ++outcome_.left.afterRange; break;
    case Verdict::Extension: ++outcome_.left.extension; break;
    case Verdict::Take:
    case Verdict::Gone: return;
  }
  if (progress_ != nullptr) progress_->left.fetch_add(1, std::memory_order_relaxed);
}

bool FolderWalk::TakeFile(fs::Dir dir, const std::string& name, std::size_t ext,
                          const std::string& folderPath, std::vector<PendingDelete>& pending,
                          fs::PreparedCopy* prepared, const std::optional<std::int64_t>& when,
                          std::uint32_t sourceFolder, const IdenticalFiles::Source* compared) {
  IdenticalFiles::Source looked;
  if (compared != nullptr) {
    looked = *compared;
  } else if (identical_ != nullptr && LeftAsAlreadyThere(dir, name, folderPath, prepared, looked)) {
    return false;
  }
  ++outcome_.taken;
  if (progress_ != nullptr) progress_->taken.fetch_add(1, std::memory_order_relaxed);

  int err = extracting_ ? destinationError_ : 0;
  if (err == 0) err = BuildDestPath(settings_, params_, name, ext);
  fs::Dir base = fs::kNoDir;
  std::size_t nameStart = 0;
  if (err == 0) err = layout_.TargetFolder(dir, when, base, nameStart);
  const bool copying = settings_.ExtMode == 1 || settings_.ExtMode == 2;
  fs::FileIdentity source;
  if (prepared != nullptr) source = prepared->source;
  // A copy that could not be made ready fails for its own reason: no name is tried, and
  // none is ever counted taken for it.
  if (err == 0 && prepared != nullptr) err = prepared->error;
  if (err == 0) {
    // No operation replaces a name, so each attempt is its own probe: a taken name fails
    // with EEXIST and the rules go on to the next suffix, also when another process took
    // the name a moment ago. A name the run knows to be taken is not tried again.
    SuffixMemory* memory = extracting_ ? &layout_.suffixes() : nullptr;
    const auto attempt = [&](const std::string& target) {
      err = prepared != nullptr ? fs_.PublishCopy(*prepared, base, target)
                                : Operate(dir, name, base, target, copying, source);
      return err == EEXIST;
    };
    // Passed by reference: a function object holding it costs no allocation per file.
    const ChosenSuffix chosen =
        MakeUniqueName(params_.DestPath, nameStart, memory, std::cref(attempt), [this] { return StopRequested(); });
    if (chosen.error != 0) err = chosen.error;
    if (memory != nullptr && err == 0 && chosen.number >= 0) memory->NoteTaken(chosen.key, chosen.number, chosen.number);
  }
  // A copy written ahead that did not get a name goes.
  if (prepared != nullptr && err != 0) fs_.DiscardCopy(*prepared);
  if (err == fs::kCopyStopped) {
    // The stop came while its data was written: the file is where it was, not reached.
    NotReachedAfterAll(1);
    report_.Row(Join(folderPath, name)).fate = FileFate::NotReached;
    return false;
  }
  // A later file of the same bytes, from any folder of this run, is left as its twin.
  if (identical_ != nullptr && err == 0) identical_->Placed(layout_.BelowDestination(params_.DestPath.substr(nameStart)), looked);
  // A copy that stands under the name while its source had to stay holds the serial too.
  if (err == 0 || (err & fs::kCopyKept) != 0) UseSerial();
  return CountDone(Join(folderPath, name), PlacedPath(folderPath, params_.DestPath.substr(nameStart)), name, err, source,
                   prepared != nullptr, pending, sourceFolder);
}

bool FolderWalk::CountDone(const std::string& path, const std::string& to, const std::string& name, int err,
                           const fs::FileIdentity& source, bool madeAhead, std::vector<PendingDelete>& pending,
                           std::uint32_t sourceFolder) {
  {
    FileRow& row = report_.Row(path);
    // A member of a group that stayed, which could not be put back, has its failure.
    if (row.fate != FileFate::Failed) row.fate = FileFate::Taken;
    // A move to another file system that copied its file but could not delete the source
    // left the copy there.
    if (err == 0 || (settings_.ExtMode == 0 && (err & fs::kCopyKept) != 0)) row.to = to;
  }
  switch (settings_.ExtMode) {
    case 1:
      if (err != 0) {
        Fail(path, "copy", err);
      } else {
        ++outcome_.copied;
        CountCopied(source, madeAhead);
      }
      return false;
    case 2:
      if (err != 0) {
        Fail(path, "copy", err);
        return false;
      }
      CountCopied(source, madeAhead);
      pending.push_back(PendingDelete{name, source, sourceFolder});
      return true;
    default:
      if ((err & fs::kCopyKept) != 0) {
        // Copied to another file system, but the source could not go: both stay.
        ++outcome_.copied;
        Fail(path, "move", err);
        return false;
      }
      if (err != 0) {
        Fail(path, "move", err);
      } else if (extracting_) {
        ++outcome_.moved;
      } else {
        ++outcome_.renamed;
      }
      return true;
  }
}

void FolderWalk::GroupCompanions(Frame& f) {
  std::vector<std::string_view> names(f.entries.size());
  for (std::size_t i = 0; i < f.entries.size(); ++i) names[i] = f.entries[i].name;
  if (!MayHoldCompanions(names)) return;
  // Who leads depends on what is taken, and so on every date of the folder: the dating
  // ahead is waited for here.
  std::vector<bool> file(f.entries.size());
  std::vector<bool> taken(f.entries.size());
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    taken[i] = Taken(f, i);
    file[i] = f.entries[i].kind == fs::EntryKind::File && f.verdicts[i] != Verdict::Gone;
  }
  f.companions = FindCompanions(names, file, taken);
  f.companionWent.assign(f.entries.size(), false);
}

void FolderWalk::TakeLeader(Frame& f, std::size_t i, const std::optional<std::int64_t>& when) {
  const CompanionGroup& group = f.companions.groups[f.companions.groupOf[i]];
  std::vector<std::string> names{f.entries[i].name};
  for (const std::size_t m : group.members) names.push_back(f.entries[m].name);
  std::vector<bool> went;
  TakeGroup(f.dir, names, path_, f.pending, when, kNoSource, went);
  if (went[0]) --f.count;
  for (std::size_t k = 0; k < group.members.size(); ++k) {
    const std::size_t m = group.members[k];
    if (!went[k + 1]) continue;
    // A companion met before its leader is counted already; one after it is told.
    if (m < i) {
      --f.count;
    } else {
      f.companionWent[m] = true;
    }
  }
}

void FolderWalk::TakeGroup(fs::Dir dir, const std::vector<std::string>& names, const std::string& folderPath,
                           std::vector<PendingDelete>& pending, const std::optional<std::int64_t>& when,
                           std::uint32_t sourceFolder, std::vector<bool>& went) {
  const std::size_t n = names.size();
  went.assign(n, false);
  std::vector<IdenticalFiles::Source> looked(n);
  if (identical_ == nullptr) {
    PlaceGroup(dir, names, looked, folderPath, pending, when, sourceFolder, went);
    return;
  }
  // Each file of the group is judged by its own bytes: one the destination holds stays,
  // listed with its own twin; the others go. A RAW is never said to be there because its
  // photo is, and a sidecar edited since its photo was gathered is gathered again.
  std::vector<std::size_t> going;
  std::string photoTwin;  // below the destination
  for (std::size_t k = 0; k < n; ++k) {
    if (!LeftAsAlreadyThere(dir, names[k], folderPath, nullptr, looked[k])) {
      going.push_back(k);
    } else if (k == 0) {
      photoTwin = outcome_.alreadyThere.back().twin.substr(params_.DestTail);
    }
  }
  if (going.empty()) return;
  std::vector<bool> wentOfGoing;
  if (!photoTwin.empty()) {
    PlaceBesideTwin(dir, names, going, photoTwin, looked, folderPath, pending, sourceFolder, wentOfGoing);
  } else {
    // The photo goes, and with it those of its companions not there already.
    std::vector<std::string> groupNames;
    std::vector<IdenticalFiles::Source> groupLooked;
    for (const std::size_t k : going) {
      groupNames.push_back(names[k]);
      groupLooked.push_back(looked[k]);
    }
    if (groupNames.size() == 1) {
      // A photo alone is taken as any file is.
      wentOfGoing.assign(1, TakeFile(dir, names[0], names[0].rfind('.'), folderPath, pending, nullptr, when,
                                     sourceFolder, &groupLooked[0]));
    } else {
      PlaceGroup(dir, groupNames, groupLooked, folderPath, pending, when, sourceFolder, wentOfGoing);
    }
  }
  for (std::size_t g = 0; g < going.size(); ++g) went[going[g]] = wentOfGoing[g];
}

void FolderWalk::PlaceBesideTwin(fs::Dir dir, const std::vector<std::string>& names,
                                 const std::vector<std::size_t>& going, const std::string& twin,
                                 const std::vector<IdenticalFiles::Source>& looked, const std::string& folderPath,
                                 std::vector<PendingDelete>& pending, std::uint32_t sourceFolder,
                                 std::vector<bool>& went) {
  went.assign(going.size(), false);
  const bool copying = settings_.ExtMode == 1 || settings_.ExtMode == 2;
  // Beside the photo's twin, under its stem: the library keeps the RAW with its JPEG, as
  // the run would have had they gone together. Each goes or stays on its own, the photo
  // being where it is either way.
  const std::size_t slash = platform::LastSeparator(twin);
  const std::string folder = slash == std::string::npos ? std::string() : twin.substr(0, slash);
  const std::string twinStem(NameStem(std::string_view(twin).substr(slash == std::string::npos ? 0 : slash + 1)));
  fs::FolderHandle opened;
  fs::Dir base = destination_.get();
  int folderError = destinationError_;
  if (folderError == 0 && !folder.empty()) {
    folderError = layout_.OpenOrMakeFolder(destination_.get(), {}, folder, opened);
    base = opened.get();
  }
  // The names given here, and the twin's, in the case a file system may ignore.
  std::unordered_set<std::string> placed{platform::FoldedCase(twin.substr(slash == std::string::npos ? 0 : slash + 1))};
  for (std::size_t g = 0; g < going.size(); ++g) {
    const std::string& name = names[going[g]];
    ++outcome_.taken;
    if (progress_ != nullptr) progress_->taken.fetch_add(1, std::memory_order_relaxed);
    std::string target = twinStem + name.substr(NameStem(name).size());
    int err = folderError;
    if (err == 0 && target.size() > kMaxNameBytes) err = ENAMETOOLONG;
    fs::FileIdentity source;
    if (err == 0) {
      const auto attempt = [&](const std::string& candidate) {
        if (placed.count(platform::FoldedCase(candidate)) != 0) {
          err = EEXIST;
          return true;
        }
        err = Operate(dir, name, base, candidate, copying, source);
        return err == EEXIST;
      };
      const ChosenSuffix chosen = MakeUniqueName(target, 0, nullptr, std::cref(attempt), [this] { return StopRequested(); });
      if (chosen.error != 0) err = chosen.error;
    }
    if (err == 0) {
      placed.insert(platform::FoldedCase(target));
      identical_->Placed(folder.empty() ? target : Join(folder, target), looked[going[g]]);
      ++outcome_.companions;
    }
    if (err == fs::kCopyStopped) {
      NotReachedAfterAll(1);  // the stop came while its data was written: where it was
      report_.Row(Join(folderPath, name)).fate = FileFate::NotReached;
      continue;
    }
    const std::string head = params_.DestPath.substr(0, params_.DestTail);
    went[g] = CountDone(Join(folderPath, name), head + (folder.empty() ? target : Join(folder, target)), name, err, source,
                        false, pending, sourceFolder);
  }
}

void FolderWalk::PlaceGroup(fs::Dir dir, const std::vector<std::string>& names,
                            const std::vector<IdenticalFiles::Source>& looked, const std::string& folderPath,
                            std::vector<PendingDelete>& pending, const std::optional<std::int64_t>& when,
                            std::uint32_t sourceFolder, std::vector<bool>& went) {
  const std::size_t n = names.size();
  went.assign(n, false);
  outcome_.taken += n;
  if (progress_ != nullptr) progress_->taken.fetch_add(n, std::memory_order_relaxed);
  const bool copying = settings_.ExtMode == 1 || settings_.ExtMode == 2;

  // Each member's own new name: the serial name with everything after its stem kept
  // (IMG_0412.JPG.xmp becomes IMG000412.JPG.xmp). The leader's is built last, so that
  // DestPath holds its path, which decides the folder of the whole group.
  int err = extracting_ ? destinationError_ : 0;
  std::size_t failed = 0;  // the member whose reason the group stayed for
  std::vector<std::string> own(n);
  for (std::size_t k = 1; k < n && err == 0; ++k) {
    err = BuildDestPath(settings_, params_, names[k], NameStem(names[k]).size());
    own[k] = params_.DestPath;
    if (err != 0) failed = k;
  }
  if (err == 0) err = BuildDestPath(settings_, params_, names[0], names[0].rfind('.'));
  const std::string leaderPath = params_.DestPath;
  fs::Dir base = fs::kNoDir;
  std::size_t nameStart = 0;
  if (err == 0) err = layout_.TargetFolder(dir, when, base, nameStart);
  std::vector<std::string> targets(n);
  std::vector<fs::FileIdentity> sources(n);
  std::vector<fs::FileIdentity> made(n);
  std::vector<bool> stuck(n, false);  // went, and could not be put back
  bool allBack = true;  // whether every member of a group that stayed is back where it was
  if (err == 0) {
    for (std::size_t k = 1; k < n; ++k) own[k].erase(0, nameStart);
    const std::string leader = leaderPath.substr(nameStart);
    const auto onDisk = [&](const std::string& name) { return fs_.IsTaken(base, name); };
    // Names are probed, not tried by the operations as a single file's are: a group must
    // find one suffix free for every member before any of them goes, so that a group
    // that cannot go is known before anything moves.
    const auto taken = [&](const std::string& chosen) {
      const std::vector<std::string> all = GroupNames(own, leader, chosen, onDisk);
      return all.empty() || std::any_of(all.begin(), all.end(), onDisk);
    };
    // A name taken by someone else between the probe and the operation fails it with
    // EEXIST: while nothing of the group has gone, that is one more probe. Once a member
    // has gone, the group is put back and stays; it is never moved out and back by trial.
    constexpr int kGroupTries = 8;
    for (int attempt = 1;; ++attempt) {
      params_.DestPath = leaderPath;
      const ChosenSuffix chosen =
          MakeUniqueName(params_.DestPath, nameStart, nullptr, std::cref(taken), [this] { return StopRequested(); });
      if (chosen.error != 0) {
        err = chosen.error;
        failed = 0;
        break;
      }
      targets = GroupNames(own, leader, params_.DestPath.substr(nameStart), onDisk);
      if (targets.empty()) {
        err = EEXIST;
        failed = 0;
        break;
      }
      err = JudgeGroup(dir, names, targets, failed);
      if (err != 0) break;
      std::size_t done = 0;
      for (; done < n; ++done) {
        err = Operate(dir, names[done], base, targets[done], copying, sources[done]);
        if (err != 0) break;
        // What the copy is now: should the group stay, only that file is taken back.
        if (copying) (void)fs_.Identify(base, targets[done], made[done]);
      }
      if (err == 0) break;
      failed = done;
      if (done == 0 && err == EEXIST && attempt < kGroupTries) continue;
      // A move to another file system that copied its file but could not delete the
      // source leaves both: that copy is the group's too and is not taken back.
      allBack = PutBack(dir, names, base, targets, done, copying, made, folderPath, stuck) && (err & fs::kCopyKept) == 0;
      break;
    }
  }
  if (err == fs::kCopyStopped && allBack) {
    // The stop came while a member's data was written: the group is where it was.
    NotReachedAfterAll(n);
    for (const std::string& name : names) report_.Row(Join(folderPath, name)).fate = FileFate::NotReached;
    return;
  }
  if (identical_ != nullptr && err == 0) {
    // A later file of the same bytes, from any folder of this run, is left as its twin.
    for (std::size_t k = 0; k < n; ++k) identical_->Placed(layout_.BelowDestination(targets[k]), looked[k]);
  }
  // A group that stayed whole where it was used no serial; one with a member that could
  // not be put back, or a copy kept beside its source, stands partly under it.
  if (err == 0 || !allBack) UseSerial();

  const auto path = [&](std::size_t k) { return Join(folderPath, names[k]); };
  const char* action = copying ? "copy" : "move";
  if (err != 0) {
    // The group stays together where it was: the member that failed says why, and each
    // of the others that it stayed with it. One that could not be moved back stands at
    // its new place, as its own failure says, and counts as moved.
    Fail(path(failed), action, err);
    for (std::size_t k = 0; k < n; ++k) {
      if (k != failed && !(stuck[k] && !copying)) {
        Fail(path(k), (std::string(kLeftWithGroup) + names[failed]).c_str(), err);
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (!stuck[k]) continue;
      if (copying) {
        ++outcome_.copied;
      } else {
        CountDone(path(k), PlacedPath(folderPath, targets[k]), names[k], 0, sources[k], false, pending, sourceFolder);
      }
    }
    // A failed move counts its file gone, as a single file's does, unless it kept a copy
    // elsewhere; the folder it lies in is then simply not removed.
    if (settings_.ExtMode == 0) {
      for (std::size_t k = 0; k < n; ++k) went[k] = !(k == failed && (err & fs::kCopyKept) != 0);
    }
    if ((err & fs::kCopyKept) != 0) ++outcome_.copied;
    return;
  }
  // Only a group that went counts its companions as gone with their photo.
  outcome_.companions += n - 1;
  for (std::size_t k = 0; k < n; ++k) {
    went[k] = CountDone(path(k), PlacedPath(folderPath, targets[k]), names[k], 0, sources[k], false, pending, sourceFolder);
  }
}

int FolderWalk::JudgeGroup(fs::Dir dir, const std::vector<std::string>& names, const std::vector<std::string>& targets,
                           std::size_t& failed) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    failed = k;
    // A suffix can make a name longer than a name may be.
    if (targets[k].size() > kMaxNameBytes) return ENAMETOOLONG;
    // A member gone since its folder was listed. A layer that cannot tell lets the
    // operation find out.
    fs::FileIdentity id;
    if (const int err = fs_.Identify(dir, names[k], id); err != 0 && err != ENOTSUP) return err;
  }
  return 0;
}

bool FolderWalk::PutBack(fs::Dir dir, const std::vector<std::string>& names, fs::Dir base,
                         const std::vector<std::string>& targets, std::size_t done, bool copying,
                         const std::vector<fs::FileIdentity>& made, const std::string& folderPath,
                         std::vector<bool>& stuck) {
  // A copy goes only while its name still leads to the file made: one put in its place
  // since is another's, and stays.
  const auto removeCopy = [&](std::size_t k) {
    fs::FileIdentity now;
    if (!made[k].Known() || fs_.Identify(base, targets[k], now) != 0 || now != made[k]) return fs::kChangedSinceCopied;
    return fs_.Delete(base, targets[k]);
  };
  // Newest first, through the same layer as everything else, so that the journal holds
  // the way back too and an undo comes out exact.
  bool allBack = true;
  for (std::size_t k = done; k-- > 0;) {
    const int err = copying ? removeCopy(k) : fs_.Move(base, targets[k], dir, names[k]);
    if (err != 0) {
      allBack = false;
      // Nothing is lost: the file stands at its new place, or its copy stays beside it.
      Fail(Join(folderPath, names[k]), copying ? "remove the copy of a group that stayed" : "move back with its group",
           err);
      stuck[k] = true;
    }
  }
  return allBack;
}

bool FolderWalk::LeftAsAlreadyThere(fs::Dir dir, const std::string& name, const std::string& folderPath,
                                    fs::PreparedCopy* prepared, IdenticalFiles::Source& looked) {
  IdenticalFiles::Look look = identical_->Find(dir, name);
  looked = look.source;
  const std::string head = params_.DestPath.substr(0, params_.DestTail);
  // Never left on a guess: a file that could not be compared is gathered as usual. Each
  // file that could not be read is told, once.
  for (const IdenticalFiles::Look::Unread& u : look.unread) {
    outcome_.notCompared.push_back(
        RunFailure{u.path.empty() ? Join(folderPath, name) : head + u.path, "compare with the destination", u.error});
  }
  if (look.twin.empty()) return false;
  if (prepared != nullptr) fs_.DiscardCopy(*prepared);
  outcome_.alreadyThere.push_back(AlreadyThere{Join(folderPath, name), head + look.twin});
  FileRow& row = report_.Row(Join(folderPath, name));
  row.fate = FileFate::AlreadyThere;
  row.to = head + look.twin;
  // Done as far as the run's progress goes: nothing is left to do with it.
  if (progress_ != nullptr) progress_->taken.fetch_add(1, std::memory_order_relaxed);
  return true;
}

int FolderWalk::Operate(fs::Dir dir, const std::string& name, fs::Dir base, const std::string& target,
                        bool copying, fs::FileIdentity& source) {
  return copying ? fs_.Copy(dir, name, base, target, source) : fs_.Move(dir, name, base, target);
}

}  // namespace zelmor
