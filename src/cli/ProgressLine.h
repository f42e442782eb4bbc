#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/RunOutcome.h"
#include "model/ProgressTexts.h"

namespace zelmor {

// A size for people: bytes, then KiB, MiB, GiB with one decimal.
std::string SizeText(std::uint64_t bytes);

// The progress line of the runner: files taken of how many, the data copied (copies
// only, of how much once counted), the pace and the time left, e.g.
// "1,234 / 5,678 files  350 files/s  0:42 left", or for a counted copy
// "12 / 80 files  1.2 GiB / 3.1 GiB  85.0 MiB/s  0:23 left". `rate`: files a second, or
// bytes a second for a counted copy (ProgressCounts::ByBytes); 0 while not known.
std::string ProgressLineText(const ProgressCounts& counts, bool copying, double rate, std::optional<double> secondsLeft);

// Lets a line be redrawn at most once per `interval` seconds, whatever asks.
class RedrawThrottle {
 public:
  explicit RedrawThrottle(double interval) : interval_(interval) {}
  // Whether a redraw at `now` (seconds) may be made; if so, it counts as made.
  bool Due(double now);

 private:
  double interval_;
  std::optional<double> last_;
};

// Shows a run's progress on one line of `out`, redrawn from the run's counters at most
// ten times a second by a thread of its own, and cleared when it goes. The run pays
// nothing for it: only counters are read.
class ProgressLine {
 public:
  using Clock = std::function<double()>;  // seconds from any fixed point
  // Without `escapes` the line is drawn over with blanks, where a console would show the
  // erasing escape as text.
  ProgressLine(const RunProgress& progress, bool copying, std::FILE* out, Clock clock, bool escapes = true);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  static constexpr double kInterval = 0.1;

 private:
  void Draw();
  // Writes `text` over the line shown.
  void Show(const std::string& text);

  const RunProgress& progress_;
  const bool copying_;
  std::FILE* out_;
  Clock clock_;
  const bool escapes_;
  RedrawThrottle throttle_{kInterval};
  TimeLeftEstimate estimate_;
  std::string shown_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zelmor
