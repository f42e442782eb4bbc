#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/DatesAhead.h"
#include "engine/FileDate.h"
#include "engine/FileTime.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// What becomes of a file the walk meets: taken, or left and why.
enum class Verdict : char { Take, BeforeRange, AfterRange, Extension, Gone };

// What the dater found of a folder's entries: each one's verdict and, where its date
// decides or places it, its date and where that came from. Dates read on worker threads
// are in only once the walk has waited for their job.
struct EntryDates {
  std::vector<Verdict> verdicts;
  std::vector<FileDate> dates;
  std::vector<std::size_t> toDate;   // entries whose date decides, in walk order
  std::vector<std::size_t> dateJob;  // entry -> its job, for entries still being dated
  std::unique_ptr<DatesAhead::Batch> batch;
};

// The stage of the walk that judges files: by their kind, then by their date, read ahead
// of the walk on worker threads where capture dates are read.
class Dater {
 public:
  // The date rule of a run.
  struct Rule {
    // Files are dated at all: for a bound, an order or folders by date.
    bool dated = false;
    // Capture dates are read, for the bounds, the order or the date folders.
    bool readsCaptureDates = false;
    // The bounds apply to the capture date, else to the creation time.
    bool byCapture = false;
    bool lowerBound = false;
    bool upperBound = false;
    FileTime from;
    FileTime to;
    // The same bounds as the local clock reads them, for capture dates.
    WallClock dayFrom;
    WallClock dayTo;
    bool Bounded() const { return lowerBound || upperBound; }
  };

  // `extensions`: the list of the kinds taken, as the run's parameters hold it.
  Dater(fs::FileSystem& fs, const Rule& rule, const std::string& extensions);
  Dater(const Dater&) = delete;
  Dater& operator=(const Dater&) = delete;

  const Rule& rule() const { return rule_; }
  // Reads capture dates on worker threads ahead of the walk; null when dates are one quick
  // look each, made on the walk's thread.
  DatesAhead* ahead() const { return datesAhead_.get(); }

  // Whether the file `name` is of a kind the run takes.
  bool OfTakenKind(const std::string& name) const;
  // Which entries of a folder are taken by their kind, and the dates of those whose date
  // decides, read on the worker threads (as they are here, where there are none).
  // `entries` and what `out` holds must stay where they are (moved, not copied) until the
  // batch is ended. `early`: for a folder read ahead, before the walk enters it.
  void SortOut(fs::Dir dir, const std::vector<fs::Entry>& entries, EntryDates& out, bool early);

 private:
  // The verdicts and dates of entries[which[0..count)]; may run on a worker thread.
  void JudgeDates(fs::Dir dir, const fs::Entry* entries, const std::size_t* which, std::size_t count,
                  Verdict* verdicts, FileDate* dates) const;
  // A file's verdict by its date, read with `readError`.
  Verdict JudgeDate(fs::Dir dir, const std::string& name, int readError, FileDate& date) const;

  fs::FileSystem& fs_;
  const Rule rule_;
  const std::string extensions_;
  // Reads capture dates when the run is asked to judge by them; null otherwise.
  std::unique_ptr<CaptureDateReader> captureDates_;
  std::unique_ptr<DatesAhead> datesAhead_;
};

}  // namespace zelmor
