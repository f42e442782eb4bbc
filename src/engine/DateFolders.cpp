#include "engine/DateFolders.h"

#include <cstdio>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar, and back.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years run from March here, so that a leap day comes last: 1970-01-01 belongs to 1969, with doy
  // 306.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

WallClock CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing, so the last day of an era, doe 146096, gives year 399
  // and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  WallClock w;
  w.year = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  w.month = static_cast<std::int32_t>(m);
  w.day = static_cast<std::int32_t>(d);
  return w;
}

// Rounds down where plain division rounds toward zero: second -1 falls on day -1, 1969-12-31, not
// on day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

std::optional<std::int64_t> LocalSeconds(const FileDate& date) {
  WallClock w = date.captured;
  if (date.origin == DateOrigin::Created) {
    if (date.standIn == FileTime{}) return std::nullopt;
    platform::CalendarTime local;
    if (!platform::UtcToLocalTime(date.standIn.sec, local)) return std::nullopt;
    w = WallClock{local.year, local.month, local.day, local.hour, local.minute, local.second};
  }
  // DaysFromCivil checks nothing itself. A capture date that fails here gives no moment; standIn
  // is not tried in its place.
  if (w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31) return std::nullopt;
  return DaysFromCivil(w.year, w.month, w.day) * 86400 + std::int64_t{w.hour} * 3600 + std::int64_t{w.minute} * 60 +
         w.second;
}

WallClock LocalDay(std::int64_t localSeconds) { return CivilFromDays(FloorDiv(localSeconds, 86400)); }

std::string DateFolderPath(FolderLayout layout, const std::optional<std::int64_t>& localSeconds) {
  // Tested before the date, so that an undated file gets an empty path too under this layout.
  if (layout == FolderLayout::Numbered) return {};
  if (!localSeconds) return kUndatedFolderName;
  const WallClock day = LocalDay(*localSeconds);
  const char s = platform::kSeparator;
  char text[48];
  switch (layout) {
    case FolderLayout::YearMonth: std::snprintf(text, sizeof text, "%04d%c%02d", day.year, s, day.month); break;
    case FolderLayout::YearMonthDay:
      std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", day.year, s, day.month, s, day.day);
      break;
    default: std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day); break;
  }
  return text;
}

// Digits alone never give a negative number, so -1 cannot be mistaken for a folder's.
std::int64_t NumberedFolderNumber(const std::string& name) {
  // As FolderName writes them: at least six digits, and no more than a number can hold.
  if (name.size() < 6 || name.size() > 18) return -1;
  std::int64_t n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace zelmor
