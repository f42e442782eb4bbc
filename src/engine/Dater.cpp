#include "engine/Dater.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "engine/MatchExtension.h"

namespace zelmor {

Dater::Dater(fs::FileSystem& fs, const Rule& rule, const std::string& extensions)
    : fs_(fs), rule_(rule), extensions_(extensions) {
  if (!rule_.readsCaptureDates) return;
  // Made before any reading thread starts: the reader sets up its library's state here.
  captureDates_ = MakeCaptureDateReader();
  const unsigned cores = std::thread::hardware_concurrency();
  // Without a reader, only creation times are read: one quick look each, made in turn.
  if (captureDates_ != nullptr) datesAhead_ = std::make_unique<DatesAhead>(std::clamp(cores, 1u, 4u));
}

bool Dater::OfTakenKind(const std::string& name) const {
  return MatchExtension(name, name.rfind('.'), extensions_);
}

void Dater::SortOut(fs::Dir dir, const std::vector<fs::Entry>& entries, EntryDates& out, bool early) {
  // Which files are taken is known before any is acted on, so that their copies can be
  // written ahead; their names are still given one by one, in walk order. The extension
  // comes first: it needs no look at the disk, and a file of another kind is reported as
  // such, whatever its date.
  out.verdicts.assign(entries.size(), Verdict::Take);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != fs::EntryKind::File) continue;
    if (!OfTakenKind(entries[i].name)) {
      out.verdicts[i] = Verdict::Extension;
    } else if (rule_.dated) {
      out.toDate.push_back(i);
    }
  }
  if (rule_.dated) out.dates.resize(entries.size());
  // The job holds the vectors' storage, which stays where it is as they are moved to the
  // frame that takes them.
  const fs::Entry* named = entries.data();
  Verdict* verdicts = out.verdicts.data();
  FileDate* dates = out.dates.data();
  const std::size_t* toDate = out.toDate.data();
  const auto judge = [this, dir, named, verdicts, dates, toDate](std::size_t first, std::size_t count) {
    JudgeDates(dir, named, toDate + first, count, verdicts, dates);
  };
  // Capture dates are read on worker threads, ahead of the walk; creation times are one
  // quick look each, made here.
  if (datesAhead_ != nullptr && !out.toDate.empty()) {
    out.dateJob.assign(entries.size(), SIZE_MAX);
    for (std::size_t k = 0; k < out.toDate.size(); ++k) out.dateJob[out.toDate[k]] = k;
    out.batch = datesAhead_->Begin(out.toDate.size(), judge, early);
  } else {
    judge(0, out.toDate.size());
  }
}

void Dater::JudgeDates(fs::Dir dir, const fs::Entry* entries, const std::size_t* which, std::size_t count,
                       Verdict* verdicts, FileDate* dates) const {
  // Their dates are read together: a reader in another process is asked once for several.
  std::vector<const std::string*> names(count);
  std::vector<FileDate> read(count);
  std::vector<int> errors(count);
  for (std::size_t k = 0; k < count; ++k) names[k] = &entries[which[k]].name;
  ReadFileDates(fs_, captureDates_.get(), dir, names.data(), count, read.data(), errors.data());
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = which[k];
    dates[i] = read[k];
    verdicts[i] = JudgeDate(dir, entries[i].name, errors[k], dates[i]);
  }
}

Verdict Dater::JudgeDate(fs::Dir dir, const std::string& name, int readError, FileDate& date) const {
  // A run that asks for capture dates and cannot read them was refused before it began;
  // a walk made without a reader counts every file as fallen back, never silently.
  const bool capture = rule_.byCapture;
  if (readError != 0) {
    date.fellBack = false;
    date.unreadable = false;
    return Verdict::Gone;  // gone since the listing
  }
  // Whatever the capture date was read for (the bounds, the order, the date folders), a
  // file without one was judged or placed by the time that stands in for one instead.
  date.fellBack = rule_.readsCaptureDates && date.origin != DateOrigin::Capture;
  // A capture date read only to order or place the file: the bounds still apply to the
  // creation time.
  const bool byCapture = capture && date.origin == DateOrigin::Capture;
  if (rule_.Bounded() && !capture && date.origin == DateOrigin::Capture &&
      fs_.CreationTime(dir, name, date.created) != 0) {
    return Verdict::Gone;
  }
  bool before = false;
  bool after = false;
  if (byCapture) {
    // The camera's clock has no zone: it is read against the bounds' local days.
    before = date.captured < rule_.dayFrom;
    after = date.captured > rule_.dayTo;
  } else {
    // A file without a capture date is judged by what stands in for one; bounds on the
    // creation date look at the creation time itself.
    const FileTime& when = capture ? date.standIn : date.created;
    before = when < rule_.from;
    after = when > rule_.to;
  }
  if (rule_.lowerBound && before) return Verdict::BeforeRange;
  if (rule_.upperBound && after) return Verdict::AfterRange;
  return Verdict::Take;
}

}  // namespace zelmor
