/*
 * Turns the counters of a running extraction into the texts and the bar position of a progress
 * window, and a finished run into one line. ProgressCounts::Of copies the atomic counters once, so
 * that the texts of one refresh are built from the same figures. TimeLeftEstimate keeps a smoothed
 * pace between calls: Start has to come before the first Update, and its result is handed to
 * ProgressTextsFor as the time left.
 */
#include "model/ProgressTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/WindowTexts.h"

namespace zelmor {

ProgressCounts ProgressCounts::Of(const RunProgress& p) {
  ProgressCounts c;
  // The kind first: a total is stored before its kind says it is there.
  c.totalKind = p.totalKind.load();
  c.total = p.total.load();
  c.totalBytes = p.totalBytes.load();
  c.taken = p.taken.load(std::memory_order_relaxed);
  c.failed = p.failed.load(std::memory_order_relaxed);
  c.left = p.left.load(std::memory_order_relaxed);
  c.bytesCopied = p.bytesCopied.load(std::memory_order_relaxed);
  return c;
}

std::uint64_t ProgressCounts::KnownTotal() const {
  if (totalKind == TotalKind::Unknown) return 0;
  return std::max(total, taken);
}

bool ProgressCounts::ByBytes(bool copying) const {
  return copying && totalKind != TotalKind::Unknown && totalBytes != 0;
}

std::uint64_t ProgressCounts::Done(bool copying) const { return ByBytes(copying) ? bytesCopied : taken; }

std::uint64_t ProgressCounts::Whole(bool copying) const {
  // The larger of the two keeps Done from passing Whole when more bytes are copied than were
  // counted, so the bar stops at 1000.
  return ByBytes(copying) ? std::max(totalBytes, bytesCopied) : KnownTotal();
}

void TimeLeftEstimate::Start(double now) {
  start_ = now;
  last_ = now;
  lastTaken_ = 0;
  rate_ = 0;
}

std::optional<double> TimeLeftEstimate::Update(double now, std::uint64_t taken, std::uint64_t total) {
  const double elapsed = now - start_;
  // Until a figure can be given, the last look is not recorded either; the first pace is measured
  // from the start of the run.
  if (total == 0 || elapsed < kFirstSeconds || static_cast<double>(taken) < kFirstPart * static_cast<double>(total) ||
      taken == 0) {
    return std::nullopt;
  }
  if (rate_ == 0) {
    // The first figure is the pace so far; from then on the newest pace weighs in a
    // little at each look, the more the longer since the last.
    rate_ = static_cast<double>(taken) / elapsed;
  } else if (now > last_) {
    const double step = now - last_;
    // The smaller value keeps the unsigned difference at 0 if the count is ever lower than at the
    // last look.
    const double recent = static_cast<double>(taken - std::min(taken, lastTaken_)) / step;
    // A look 0.5 seconds after the last gives the recent pace a weight of 1 - exp(-0.5 / 8), about
    // 6 %; one after 8 seconds gives it about 63 %. The result thus hardly depends on how often
    // the timer fires.
    rate_ += (1.0 - std::exp(-step / kSmoothing)) * (recent - rate_);
  }
  last_ = now;
  lastTaken_ = taken;
  // A stalled run lets the pace sink towards 0; without this limit the division would give an
  // endless time.
  if (!(rate_ > 1e-9)) return std::nullopt;
  return static_cast<double>(total - std::min(total, taken)) / rate_;
}

std::string DurationText(double seconds) {
  // Rounded before it is split, so that 59.6 seconds become "1:00" and not "0:60". A negative time
  // counts as 0.
  const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::round(seconds)));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

std::string ScaledSize(std::uint64_t bytes, std::initializer_list<const char*> units) {
  double value = static_cast<double>(bytes) / 1024.0;
  const char* const* unit = units.begin();
  // From 1023.95 on, one decimal would round to "1024.0"; such a value goes to the next unit and
  // reads "1.0 MB". The last unit takes whatever is left, however large.
  while (value >= 1023.95 && unit + 1 < units.end()) {
    value /= 1024.0;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", value, *unit);
  return text;
}

std::string ByteText(std::uint64_t bytes) {
  if (bytes < 1024) return Thousands(bytes) + " バイト";
  return ScaledSize(bytes, {"KB", "MB", "GB", "TB", "PB"});
}

ProgressShown ProgressTextsFor(const ProgressCounts& c, bool copying, double elapsed, std::optional<double> secondsLeft) {
  ProgressShown shown;
  const std::uint64_t total = c.KnownTotal();
  if (total == 0 && c.totalKind == TotalKind::Unknown) {
    shown.files = Thousands(c.taken) + " 件（全体の件数を数えています）";
  } else {
    shown.files = Thousands(c.taken) + " / " + (c.totalKind == TotalKind::About ? "約 " : "") + Thousands(total) + " 件";
    shown.barKnown = true;
    const std::uint64_t whole = c.Whole(copying);
    // A known total of 0 leaves nothing to do: the bar is full, and there is no division by zero.
    shown.permille = whole == 0 ? 1000 : static_cast<int>(static_cast<double>(c.Done(copying)) * 1000.0 / static_cast<double>(whole));
  }
  std::vector<std::string> also;
  if (c.failed != 0) also.push_back("失敗 " + Thousands(c.failed));
  if (c.left != 0) also.push_back("対象外 " + Thousands(c.left));
  if (!also.empty()) {
    shown.files += "（";
    for (std::size_t i = 0; i < also.size(); ++i) shown.files += (i == 0 ? "" : "・") + also[i];
    shown.files += "）";
  }
  if (copying) {
    shown.bytes = "複製したデータ " + ByteText(c.bytesCopied);
    if (c.ByBytes(copying)) shown.bytes += " / " + ByteText(c.totalBytes);
  }
  shown.time = "経過 " + DurationText(elapsed) + " ／ 残り " + (secondsLeft ? "約 " + DurationText(*secondsLeft) : "計算中");
  return shown;
}

std::string ShortReportLine(const RunEnd& end, double seconds) {
  const RunOutcome& o = end.outcome;
  std::string line = "抽出が終わりました（" + DurationText(seconds) + "）。";
  std::vector<std::string> parts;
  if (o.moved != 0) parts.push_back("移動 " + Thousands(o.moved) + " 件");
  if (o.copied != 0) parts.push_back("複製 " + Thousands(o.copied) + " 件");
  if (o.copiedAndDeleted != 0) parts.push_back("複製+削除 " + Thousands(o.copiedAndDeleted) + " 件");
  if (o.renamed != 0) parts.push_back("名前の変更 " + Thousands(o.renamed) + " 件");
  if (o.foldersRemoved != 0) parts.push_back("削除した空のフォルダ " + Thousands(o.foldersRemoved) + " 個");
  if (o.left.Files() != 0) parts.push_back("対象外で残したファイル " + Thousands(o.left.Files()) + " 件");
  parts.push_back("次の連番 " + std::to_string(end.nextSerial));
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : " ／ ") + parts[i];
  return line;
}

}  // namespace zelmor
