#include "engine/FolderWalk.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <string_view>
#include <thread>
#include <cerrno>

#include "engine/AsciiCase.h"
#include "engine/DestinationNames.h"
#include "engine/MatchExtension.h"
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

std::int32_t NextSerial(std::int32_t serial) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(serial) + 1u);
}

}  // namespace

void SortEntries(std::vector<fs::Entry>& entries) {
  // Names in order of their ASCII upper-cased bytes, ties by the bytes themselves. The
  // upper-cased names are made once, side by side in one buffer, not at every comparison.
  // The bytes every name of the folder begins with (a camera's "DSC_") decide nothing:
  // the eight after them, as one number, settle most comparisons alone.
  struct Key {
    std::uint64_t head;
    std::size_t at, size, index;
  };
  if (entries.size() < 2) return;
  std::size_t total = 0;
  std::size_t common = entries[0].name.size();
  for (const fs::Entry& e : entries) {
    total += e.name.size();
    std::size_t same = 0;
    while (same < common && same < e.name.size() && AsciiUpper(e.name[same]) == AsciiUpper(entries[0].name[same])) {
      ++same;
    }
    common = same;
  }
  std::string upper(total, '\0');
  std::vector<Key> keys(entries.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    std::transform(name.begin(), name.end(), upper.begin() + static_cast<std::ptrdiff_t>(at), AsciiUpper);
    std::uint64_t head = 0;
    for (std::size_t j = common; j < name.size() && j < common + 8; ++j) {
      head |= std::uint64_t{static_cast<unsigned char>(upper[at + j])} << (56 - 8 * (j - common));
    }
    keys[i] = Key{head, at + common, name.size() - common, i};
    at += name.size();
  }
  const std::string_view all = upper;
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (const int order = all.substr(a.at, a.size).compare(all.substr(b.at, b.size))) return order < 0;
    return entries[a.index].name < entries[b.index].name;
  });
  std::vector<fs::Entry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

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
  std::vector<PendingDelete> pending;
  std::int32_t count = 0;  // entries that remain
  std::size_t next = 0;    // the entry the walk is at
  bool stopped = false;
};

FolderWalk::FolderWalk(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
                       std::atomic<std::int32_t>& runState, WalkView& view, RunOutcome& outcome,
                       RunProgress* progress)
    : fs_(fs),
      settings_(settings),
      params_(params),
      runState_(runState),
      view_(view),
      outcome_(outcome),
      progress_(progress),
      extracting_(settings.MoveFile != 0),
      dated_(settings.swDate0 != 0 || settings.swDate1 != 0) {
  fs_.SetVerifyCopies(settings.VerifyCopy != 0);
  if (dated_ && settings.DateSource == static_cast<std::int32_t>(DateSource::Capture)) {
    // Made before any reading thread starts: the reader sets up its library's state here.
    captureDates_ = MakeCaptureDateReader();
    const unsigned cores = std::thread::hardware_concurrency();
    datesAhead_ = std::make_unique<DatesAhead>(std::clamp(cores, 1u, 4u));
  }
  if ((settings.ExtMode == 1 || settings.ExtMode == 2) && fs.CanPrepareCopies()) {
    const unsigned cores = std::thread::hardware_concurrency();
    // The data of copies made ahead counts as copied once it is written: a large copy
    // shows its bytes long before its first file gets a name.
    copyAhead_ = std::make_unique<CopyAhead>(fs, std::clamp(cores, 1u, 4u),
                                             progress != nullptr ? &progress->bytesCopied : nullptr);
  }
  if (!extracting_) return;
  fs::Dir dir = fs::kNoDir;
  destinationError_ =
      fs_.OpenFolder(fs::kCurrentDir, params_.DestPath.substr(0, params_.DestTail), true, dir);
  if (destinationError_ != 0) return;
  destination_ = fs::FolderHandle(fs_, dir);
  // What runs killed while they copied left here goes before this run adds its own.
  fs_.RemoveLeftTemporaries(dir);
  // The destination is never walked as a source, so nothing gathered is taken again.
  fs::FolderId id;
  if (fs_.IdentifyFolder(dir, id) == 0) {
    claimed_.insert(id);
    destinationId_ = id;
  }
}

FolderWalk::~FolderWalk() = default;

bool FolderWalk::StopRequested() const { return runState_.load(std::memory_order_relaxed) < 0; }

void FolderWalk::Fail(const std::string& path, const char* action, int error) {
  outcome_.failures.push_back(RunFailure{path, action, error});
  if (progress_ != nullptr) progress_->failed.fetch_add(1, std::memory_order_relaxed);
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
    Frame& f = *stack_.back();
    if (Step(f)) continue;  // a sub-folder was entered: it is on top now
    // Copies written ahead of a stop are of entries never fetched: they vanish.
    if (copyAhead_ != nullptr) copyAhead_->DiscardAll();
    DeleteCopiedSources(f.dir, path_, f.pending);
    remaining = f.count;
    const std::size_t parentPathSize = f.parentPathSize;
    stack_.pop_back();  // closes the folder, so that it can be removed
    if (stack_.empty()) return remaining;
    path_.resize(parentPathSize);
    AfterFolder(*stack_.back(), remaining);
  }
}

bool FolderWalk::WithinDestination(fs::Dir dir) {
  if (!destinationId_) return false;
  // Up through the parents as the system finds them, from the open folder, never by the
  // path's text: a link on the way leads where the system says. The root is its own parent.
  fs::FolderId below;
  if (fs_.IdentifyFolder(dir, below) != 0) return false;
  fs::FolderHandle current;
  fs::Dir at = dir;
  for (;;) {
    fs::Dir up = fs::kNoDir;
    if (fs_.OpenFolder(at, "..", true, up) != 0) return false;
    fs::FolderHandle parent(fs_, up);
    fs::FolderId id;
    if (fs_.IdentifyFolder(up, id) != 0) return false;
    if (id == *destinationId_) return true;
    if (id == below) return false;
    below = id;
    current = std::move(parent);
    at = current.get();
  }
}

bool FolderWalk::Enter(fs::Dir base, const std::string& name, bool topLevel, std::int32_t& remaining) {
  remaining = 1;
  if (StopRequested()) return false;
  // A listed folder may be a link the user chose; below it, links are never followed.
  fs::Dir dir = fs::kNoDir;
  if (const int err = fs_.OpenFolder(base, name, topLevel, dir)) {
    Fail(path_, "open folder", err);
    ++outcome_.left.folder;
    remaining = 0;
    return false;
  }
  auto frame = std::make_unique<Frame>(fs_, dir, datesAhead_.get());
  fs::FolderId id;
  if (const int err = fs_.IdentifyFolder(dir, id)) {
    Fail(path_, "open folder", err);
    ++outcome_.left.folder;
    return false;
  }
  // Walked already in this run (listed twice, listed inside another, a bind mount), or
  // the destination itself: left alone and counted as remaining.
  if (!claimed_.insert(id).second) {
    ++outcome_.left.folder;
    return false;
  }
  // A listed folder inside the destination (a numbered sub-folder, one to be filled
  // later) holds what this or an earlier run gathered, and files taken from it would be
  // written back into the same tree. Below a listed folder the check is not needed: the
  // destination itself is claimed, so no walk enters its tree from above.
  if (topLevel && WithinDestination(dir)) {
    ++outcome_.left.folder;
    return false;
  }
  view_.SetFolderText(name);

  // The entries are read whole before any is acted on: names this walk creates in the
  // folder are never met as entries.
  Frame& f = *frame;
  if (const int err = fs_.ListFolder(dir, f.entries)) {
    Fail(path_, "read folder", err);
    ++outcome_.left.folder;
    remaining = 0;
    return false;
  }
  SortEntries(f.entries);

  // Which files are taken is known before any is acted on, so that their copies can be
  // written ahead; their names are still given one by one, in walk order. The extension
  // comes first: it needs no look at the disk, and a file of another kind is reported as
  // such, whatever its date.
  f.verdicts.assign(f.entries.size(), Verdict::Take);
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    if (f.entries[i].kind != fs::EntryKind::File) continue;
    const std::string& file = f.entries[i].name;
    if (!MatchExtension(file, file.rfind('.'), params_.ExtList)) {
      f.verdicts[i] = Verdict::Extension;
    } else if (dated_) {
      f.toDate.push_back(i);
    }
  }
  if (dated_) f.dates.resize(f.entries.size());
  const auto judge = [this, &f](std::size_t k) {
    const std::size_t i = f.toDate[k];
    f.verdicts[i] = JudgeDate(f.dir, f.entries[i].name, f.dates[i]);
  };
  // Capture dates are read on worker threads, ahead of the walk; creation times are one
  // quick look each, made here.
  if (datesAhead_ != nullptr && !f.toDate.empty()) {
    f.dateJob.assign(f.entries.size(), SIZE_MAX);
    for (std::size_t k = 0; k < f.toDate.size(); ++k) f.dateJob[f.toDate[k]] = k;
    f.batch = datesAhead_->Begin(f.toDate.size(), judge);
  } else {
    for (std::size_t k = 0; k < f.toDate.size(); ++k) judge(k);
  }
  f.copyFolder = extracting_ ? destination_.get() : dir;
  // Copies made ready ahead have hidden temporaries where the file system has no unnamed
  // files: where they may be is said first, so that none a killed run leaves is lost.
  f.copiesAhead = copyAhead_ != nullptr && (!extracting_ || destinationError_ == 0) &&
                  fs_.ExpectTemporaries(f.copyFolder) == 0;
  stack_.push_back(std::move(frame));
  return true;
}

bool FolderWalk::Taken(Frame& f, std::size_t i) {
  if (f.entries[i].kind != fs::EntryKind::File) return false;
  if (f.batch != nullptr && f.dateJob[i] != SIZE_MAX) {
    datesAhead_->Wait(*f.batch, f.dateJob[i]);
    f.dateJob[i] = SIZE_MAX;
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
    if (Taken(f, f.queuedUpTo)) copyAhead_->Submit(f.dir, f.entries[f.queuedUpTo].name, f.copyFolder);
    ++f.queuedUpTo;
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
        const bool take = Taken(f, i);
        if (dated_ && f.verdicts[i] != Verdict::Extension) {
          if (f.dates[i].fellBack) outcome_.fellBack.push_back(Join(path_, entry.name));
          if (take) outcome_.takenDates.push_back(TakenDate{Join(path_, entry.name), f.dates[i]});
        }
        if (!take) {
          CountLeft(f.verdicts[i]);
          break;
        }
        fs::PreparedCopy prepared;
        if (f.copiesAhead) {
          QueueAhead(f, i);
          prepared = copyAhead_->Next();
          QueueAhead(f, i + 1);
        }
        if (TakeFile(f.dir, entry.name, entry.name.rfind('.'), path_, f.pending, f.copiesAhead ? &prepared : nullptr)) {
          --f.count;
        }
        if (f.pending.size() >= kDeleteBatch) DeleteCopiedSources(f.dir, path_, f.pending);
        break;
      }
      case fs::EntryKind::Link:
      case fs::EntryKind::Other:
        // Links are not followed and special files are not data: they stay, counted.
        ++outcome_.left.link;
        if (progress_ != nullptr) progress_->left.fetch_add(1, std::memory_order_relaxed);
        break;
    }
    EndEntry(f);
  }
  return false;
}

void FolderWalk::AfterFolder(Frame& f, std::int32_t remaining) {
  if (remaining == 0) {
    --f.count;
    if (settings_.DelFolder != 0 && fs_.RemoveFolder(f.dir, f.entries[f.next].name) == 0) {
      ++outcome_.foldersRemoved;
    }
  }
  EndEntry(f);
}

void FolderWalk::EndEntry(Frame& f) {
  if (StopRequested()) f.stopped = true;
  ++f.next;
}

FolderWalk::Verdict FolderWalk::JudgeDate(fs::Dir dir, const std::string& name, FileDate& date) const {
  // A run that asks for capture dates and cannot read them was refused before it began;
  // a walk made without a reader counts every file as fallen back, never silently.
  const bool capture = settings_.DateSource == static_cast<std::int32_t>(DateSource::Capture);
  if (ReadFileDate(fs_, captureDates_.get(), dir, name, date) != 0) {
    date.fellBack = false;
    return Verdict::Gone;  // gone since the listing
  }
  if (capture) date.fellBack = date.origin != DateOrigin::Capture;
  bool before = false;
  bool after = false;
  if (date.origin == DateOrigin::Capture) {
    // The camera's clock has no zone: it is read against the bounds' local days.
    before = date.captured < params_.DayFrom;
    after = date.captured > params_.DayTo;
  } else {
    before = date.created < params_.DateFrom;
    after = date.created > params_.DateTo;
  }
  if (settings_.swDate0 != 0 && before) return Verdict::BeforeRange;
  if (settings_.swDate1 != 0 && after) return Verdict::AfterRange;
  return Verdict::Take;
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
                          fs::PreparedCopy* prepared) {
  ++outcome_.taken;
  if (progress_ != nullptr) progress_->taken.fetch_add(1, std::memory_order_relaxed);

  int err = extracting_ ? destinationError_ : 0;
  if (err == 0) err = BuildDestPath(settings_, params_, name, ext);
  fs::Dir base = fs::kNoDir;
  std::size_t nameStart = 0;
  if (err == 0) err = TargetFolder(dir, base, nameStart);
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
    SuffixMemory* memory = extracting_ ? &suffixes_ : nullptr;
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
  params_.SerialNo = NextSerial(params_.SerialNo);

  // The file's path is made only for a report.
  const auto path = [&] { return Join(folderPath, name); };
  switch (settings_.ExtMode) {
    case 1:
      if (err != 0) {
        Fail(path(), "copy", err);
      } else {
        ++outcome_.copied;
        CountCopied(source, prepared != nullptr);
      }
      return false;
    case 2:
      if (err != 0) {
        Fail(path(), "copy", err);
        return false;
      }
      CountCopied(source, prepared != nullptr);
      pending.push_back(PendingDelete{name, source});
      return true;
    default:
      if ((err & fs::kCopyKept) != 0) {
        // Copied to another file system, but the source could not go: both stay.
        ++outcome_.copied;
        Fail(path(), "move", err);
        return false;
      }
      if (err != 0) {
        Fail(path(), "move", err);
      } else if (extracting_) {
        ++outcome_.moved;
      } else {
        ++outcome_.renamed;
      }
      return true;
  }
}

int FolderWalk::TargetFolder(fs::Dir sourceDir, fs::Dir& base, std::size_t& nameStart) {
  nameStart = params_.DestTail;
  if (!extracting_) {
    base = sourceDir;
    return 0;
  }
  base = destination_.get();
  if (params_.PartSize == 0) return 0;
  const std::size_t slash = params_.DestPath.find(platform::kSeparator, params_.DestTail);
  const std::string folder = params_.DestPath.substr(params_.DestTail, slash - params_.DestTail);
  if (folder != subFolderName_) {
    subFolderName_ = folder;
    subFolder_.Reset();
    suffixes_ = SuffixMemory();
    fs::Dir sub = fs::kNoDir;
    subFolderError_ = fs_.OpenFolder(base, folder, false, sub);
    if (subFolderError_ == ENOENT) {
      // A numbered folder is made when its first file needs it, so that a run that takes
      // nothing leaves no empty folder; one that an earlier run began is taken as it is.
      const int made = fs_.MakeFolder(base, folder);
      subFolderError_ = made != 0 && made != EEXIST ? made : fs_.OpenFolder(base, folder, false, sub);
    }
    if (subFolderError_ == 0) {
      subFolder_ = fs::FolderHandle(fs_, sub);
      // Files go into it from now on: it is never walked as a source in this run, however
      // it is reached (listed later, through a link).
      fs::FolderId id;
      if (fs_.IdentifyFolder(sub, id) == 0) claimed_.insert(id);
    }
  }
  if (subFolderError_ != 0) return subFolderError_;
  base = subFolder_.get();
  nameStart = slash + 1;
  return 0;
}

int FolderWalk::Operate(fs::Dir dir, const std::string& name, fs::Dir base, const std::string& target,
                        bool copying, fs::FileIdentity& source) {
  return copying ? fs_.Copy(dir, name, base, target, source) : fs_.Move(dir, name, base, target);
}

void FolderWalk::DeleteCopiedSources(fs::Dir dir, const std::string& folderPath,
                                     std::vector<PendingDelete>& pending) {
  if (pending.empty()) return;
  // A source goes only once its copy is on stable storage, and only while its name still
  // leads to the very file that was copied.
  const int flushError = fs_.Flush(extracting_ ? destination_.get() : dir);
  for (const PendingDelete& p : pending) {
    if (flushError != 0) {
      ++outcome_.copied;
      Fail(Join(folderPath, p.name), "flush copy, source kept", flushError);
    } else if (const int err = fs_.DeleteCopiedSource(dir, p.name, p.source)) {
      ++outcome_.copied;
      Fail(Join(folderPath, p.name), "delete source after copy", err);
    } else if (extracting_) {
      ++outcome_.moved;
    } else {
      ++outcome_.renamed;
    }
  }
  pending.clear();
}

}  // namespace zelmor
