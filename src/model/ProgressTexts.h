#pragma once

// How a window uses it: while its progress window is shown it asks the model a few times
// a second, from a timer, for ProgressShown (MainModel::ProgressNow) and puts each text
// into its label as it is; the bar shows `permille` once `barKnown`, and moves back and
// forth before.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "engine/RunOutcome.h"
#include "run/RunEnd.h"

namespace zelmor {

// The counters of a run at one moment.
struct ProgressCounts {
  std::uint64_t taken = 0;
  std::uint64_t failed = 0;
  std::uint64_t left = 0;
  std::uint64_t bytesCopied = 0;
  std::uint64_t total = 0;
  TotalKind totalKind = TotalKind::Unknown;
  std::uint64_t totalBytes = 0;

  static ProgressCounts Of(const RunProgress& progress);
  // Whether how far a copy is goes by its data rather than its files: a copy's files are
  // named in batches once their data is written and flushed, and large files take long.
  bool ByBytes(bool copying) const;
  // How far the run is, and of how much, in files or bytes as ByBytes says.
  std::uint64_t Done(bool copying) const;
  std::uint64_t Whole(bool copying) const;
  // The files the run will take as far as they are known: never fewer than it has taken
  // (a count made alongside may have found some folders emptied already); 0 while unknown.
  std::uint64_t KnownTotal() const;
};

// The time a run still needs, from how fast it has taken its files, smoothed so that the
// figure does not jump with every folder. Times are seconds from any fixed point, given by
// the caller, so that it can be driven without a clock.
class TimeLeftEstimate {
 public:
  // A run begins at `now`.
  void Start(double now);
  // The run has taken `taken` of `total` files at `now` (total 0: not known yet). Returns
  // the seconds it still needs, or nothing while that cannot be told: before the total
  // is known, in the first seconds, before a first part of the files is taken, or while
  // nothing moves.
  std::optional<double> Update(double now, std::uint64_t taken, std::uint64_t total);
  double Elapsed(double now) const { return now - start_; }
  // Files a second, as smoothed; 0 before there is a figure.
  double Rate() const { return rate_; }

  // No figure before this much time has passed and this part of the files is taken.
  static constexpr double kFirstSeconds = 2.0;
  static constexpr double kFirstPart = 0.01;
  // How long a change of pace takes to show, in seconds.
  static constexpr double kSmoothing = 8.0;

 private:
  double start_ = 0;
  double last_ = 0;
  std::uint64_t lastTaken_ = 0;
  double rate_ = 0;
};

// The progress window's title and its stop button.
inline constexpr const char* kProgressTitle = "抽出経過";
inline constexpr const char* kProgressStopButton = "中断";

// The progress window's texts below its folder texts, in the windows' language.
struct ProgressShown {
  std::string files;  // "1,234 / 5,678 件"
  std::string bytes;  // "複製 1.2 GB"; empty when the run copies nothing
  std::string time;   // "経過 0:12 ／ 残り 約 1:05"
  bool barKnown = false;
  int permille = 0;
};

// "0:07", "12:34", "1:02:03".
std::string DurationText(double seconds);
// "512 バイト", "1.2 KB", "3.4 MB", "5.6 GB" (1,024 to the next unit, as the file
// managers count).
std::string ByteText(std::uint64_t bytes);
// A size of 1024 bytes or more in the largest of `units` (each 1024 of the one before,
// from 1024 bytes) that keeps it under 1024, with one decimal: "2.3 GB".
std::string ScaledSize(std::uint64_t bytes, std::initializer_list<const char*> units);
ProgressShown ProgressTextsFor(const ProgressCounts& counts, bool copying, double elapsed,
                               std::optional<double> secondsLeft);

// 抽出結果 for a run that needs no more than a word: one line with what it did.
inline constexpr const char* kShortReportName = "ShortReport";
std::string ShortReportLine(const RunEnd& end, double seconds);

}  // namespace zelmor
