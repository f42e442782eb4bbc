/*
 * Keeps one status line current while a run works. The constructor draws it once, then starts a
 * thread that draws again after each interval: counters are read, the estimate is fed, and the
 * text is written if it changed. The destructor sets `done_` under `mutex_` and joins the thread
 * before it clears the line, so two threads never write at once.
 */
#include "cli/ProgressLine.h"

#include <chrono>
#include <iterator>

#include "model/WindowTexts.h"

namespace zelmor {

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  return ScaledSize(bytes, {"KiB", "MiB", "GiB", "TiB"});
}

std::string ProgressLineText(const ProgressCounts& c, bool copying, double rate, std::optional<double> secondsLeft) {
  std::string line = Thousands(c.taken);
  if (c.totalKind == TotalKind::Unknown) {
    line += " files (counting)";
  } else {
    line += std::string(" / ") + (c.totalKind == TotalKind::About ? "~" : "") + Thousands(c.KnownTotal()) + " files";
  }
  if (c.failed != 0) line += ", " + Thousands(c.failed) + " failed";
  if (copying) line += "  " + SizeText(c.bytesCopied) + (c.ByBytes(copying) ? " / " + SizeText(c.totalBytes) : "");
  if (rate > 0 && c.ByBytes(copying)) {
    line += "  " + SizeText(static_cast<std::uint64_t>(rate)) + "/s";
  } else if (rate > 0) {
    char text[32];
    // One decimal below 10, none from there on: 9.5 shows as "9.5", 350.4 as "350".
    std::snprintf(text, sizeof text, rate < 10 ? "%.1f" : "%.0f", rate);
    line += std::string("  ") + text + " files/s";
  }
  if (secondsLeft) line += "  " + DurationText(*secondsLeft) + " left";
  return line;
}

// A refused call leaves `last_` alone, so the interval runs from the last redraw made. With an
// interval of 0.1, times 0.2 and 0.3 differ by slightly less than 0.1 as doubles, and the margin
// lets that pass.
bool RedrawThrottle::Due(double now) {
  // A hair short of the interval still counts as the interval: times are sums of doubles.
  if (last_ && now - *last_ < interval_ - 1e-9) return false;
  last_ = now;
  return true;
}

ProgressLine::ProgressLine(const RunProgress& progress, bool copying, std::FILE* out, Clock clock, bool escapes)
    : progress_(progress), copying_(copying), out_(out), clock_(std::move(clock)), escapes_(escapes) {
  estimate_.Start(clock_());
  // Drawn at once, so that even a short run shows it was there.
  Draw();
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::duration<double>(kInterval), [this] { return done_; })) Draw();
  });
}

ProgressLine::~ProgressLine() {
  {
    // Released before the join: the thread needs this lock to wake and see `done_`.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // Gone before the summary is printed.
  Show({});
  if (!escapes_) std::fputc('\r', out_);
  std::fflush(out_);
}

void ProgressLine::Show(const std::string& text) {
  if (escapes_) {
    std::fprintf(out_, "\r\033[K%s", text.c_str());
  } else {
    // The line is plain ASCII: one column a character.
    const std::size_t blanks = shown_.size() > text.size() ? shown_.size() - text.size() : 0;
    // Going from 40 characters to 35, five blanks cover the old tail.
    std::fprintf(out_, "\r%s%s", text.c_str(), std::string(blanks, ' ').c_str());
  }
  shown_ = text;
}

void ProgressLine::Draw() {
  const double now = clock_();
  if (!throttle_.Due(now)) return;
  const ProgressCounts counts = ProgressCounts::Of(progress_);
  const std::optional<double> left = estimate_.Update(now, counts.Done(copying_), counts.Whole(copying_));
  const double elapsed = estimate_.Elapsed(now);
  // Until the estimate has a rate, the average since the start stands in, from one second on: 700
  // done in 2 s gives 350. Before that, 0 leaves the pace out.
  const double rate = estimate_.Rate() > 0 ? estimate_.Rate()
                      : elapsed >= 1.0 ? static_cast<double>(counts.Done(copying_)) / elapsed
                                       : 0.0;
  std::string text = ProgressLineText(counts, copying_, rate, left);
  if (text == shown_) return;
  Show(text);
  std::fflush(out_);
}

}  // namespace zelmor
