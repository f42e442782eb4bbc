/*
 * Turns the settings and the typed texts of a run into the parameters the run works from, or into
 * the first reason it may not start. The checks come first and write nothing, so the parameters
 * are filled only once every check has passed. Texts become numbers, and numbers become UTC
 * instants by way of the platform's local-time rules; the same fields are also kept as plain
 * wall-clock days. What concerns the destination is checked and filled in only when files are
 * gathered into one, except the folder layout, whose range is checked either way.
 */
#include "engine/PrepareRun.h"


#include "engine/DestinationNames.h"
#include "engine/FileDate.h"
#include "engine/platform/Platform.h"

namespace zelmor {

bool IsDirectory(const std::string& path) { return platform::IsFolder(path); }

namespace {

bool IsCalendarDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  // The range of years that file times on the original platform cover.
  return year >= 1601 && year <= 30827 && IsCalendarDay(year, month, day);
}

// Checks nothing: the fields are taken as the numbers they give, even when they form no date.
WallClock DayFromFields(const std::array<std::string, 3>& fields, bool endOfDay) {
  return WallClock{NumberFromText(fields[0]), NumberFromText(fields[1]), NumberFromText(fields[2]),
                   endOfDay ? 23 : 0, endOfDay ? 59 : 0, endOfDay ? 59 : 0};
}

// None when the three fields form no calendar date, which is how CheckRun tests a bound.
std::optional<FileTime> BoundFromFields(const std::array<std::string, 3>& fields, bool endOfDay) {
  return LocalDayToUtc(NumberFromText(fields[0]), NumberFromText(fields[1]),
                       NumberFromText(fields[2]), endOfDay);
}

}  // namespace

std::optional<FileTime> LocalDayToUtc(std::int32_t year, std::int32_t month, std::int32_t day,
                                      bool endOfDay) {
  if (!IsCalendarDate(year, month, day)) return std::nullopt;
  // The rules in force on that day, not today's offset.
  const std::int64_t t = endOfDay ? platform::LocalTimeToUtc(year, month, day, 23, 59, 59)
                                  : platform::LocalTimeToUtc(year, month, day, 0, 0, 0);
  // The platform call is given whole seconds, so the fraction is added here: an upper bound ends
  // at 23:59:59.999.
  return FileTime{t, endOfDay ? 999'000'000 : 0};
}

// "." and ".." are refused only as the whole prefix; a longer one that begins with dots is left to
// FitsInName.
bool IsUsablePrefix(const std::string& prefix) {
  return platform::FitsInName(prefix) && prefix != "." && prefix != "..";
}

// The order of the tests decides which reason is told when several apply. A date text is judged
// only when its switch is on, so leftover text in an unused bound refuses nothing.
PrepareResult CheckRun(const Settings& settings, const RunTexts& texts) {
  if (settings.ExtMode < 0 || settings.ExtMode > 2) return PrepareResult::ModeInvalid;
  // The prefix is used only for serial names, in the destination and in place alike.
  if (settings.Numbering != 0 && !IsUsablePrefix(texts.prefix)) return PrepareResult::PrefixInvalid;
  if (settings.MoveFile != 0) {
    if (texts.destination.empty()) return PrepareResult::DestinationMissing;
    if (!IsDirectory(texts.destination)) return PrepareResult::DestinationNotFolder;
  }
  if (settings.swDate0 != 0 && !BoundFromFields(texts.from, false)) return PrepareResult::LowerDateInvalid;
  if (settings.swDate1 != 0 && !BoundFromFields(texts.to, true)) return PrepareResult::UpperDateInvalid;
  if (settings.DateSource != static_cast<std::int32_t>(DateSource::Created) &&
      settings.DateSource != static_cast<std::int32_t>(DateSource::Capture)) {
    return PrepareResult::DateSourceInvalid;
  }
  // Files are never quietly judged by another date than the one asked for.
  if (settings.DateSource == static_cast<std::int32_t>(DateSource::Capture) &&
      (settings.swDate0 != 0 || settings.swDate1 != 0) && !CaptureDatesBuilt()) {
    return PrepareResult::CaptureDatesNotBuilt;
  }
  // PrepareRun casts this number and the folder layout straight to their enums, so the ranges must
  // be settled here.
  if (settings.SerialOrder < 0 || settings.SerialOrder >= kSerialOrderCount) return PrepareResult::SerialOrderInvalid;
  if (settings.FolderLayout < 0 || settings.FolderLayout >= kFolderLayoutCount) {
    return PrepareResult::FolderLayoutInvalid;
  }
  return PrepareResult::Ready;
}

PrepareResult PrepareRun(const Settings& settings, const RunTexts& texts, RunParameters& params) {
  // Everything is checked before anything is written or made, so a refused start leaves
  // no trace.
  if (const PrepareResult check = CheckRun(settings, texts); check != PrepareResult::Ready) return check;
  // Both bounds are read whatever their switches say. A text that is no date gets this far only
  // with its switch off, and then takes the open end set below.
  const std::optional<FileTime> from = BoundFromFields(texts.from, false);
  const std::optional<FileTime> to = BoundFromFields(texts.to, true);

  std::string head;
  if (settings.MoveFile != 0) {
    // The walk works from folder handles, but a relative destination still means the
    // folder that was current when the run was prepared.
    head = platform::AbsolutePath(texts.destination);
    // Added only when missing, so a root such as "/" is not doubled. back() needs a non-empty
    // path; CheckRun has already refused an empty destination.
    if (!platform::IsSeparator(head.back())) head += platform::kSeparator;
  }

  params.SerialNo = settings.nInit;
  params.NameFormat = BuildNameFormat(settings.order);
  params.Prefix = texts.prefix;
  params.PartSize = settings.MoveFile != 0 ? settings.Partition : 0;
  params.DestPath = head;
  // The length with its separator, where a name below the destination begins: 6 for "/pics/", and
  // 0 when files stay in place.
  params.DestTail = head.size();
  params.ExtList = texts.extList;
  // The earliest and latest values stand in for missing bounds, so that comparing with them shuts
  // out no file.
  params.DateFrom = from.value_or(FileTime{INT64_MIN, 0});
  params.DateTo = to.value_or(FileTime{INT64_MAX, 999'999'999});
  params.DayFrom = DayFromFields(texts.from, false);
  params.DayTo = DayFromFields(texts.to, true);
  params.Order = static_cast<SerialOrder>(settings.SerialOrder);
  // In place there are no folders to lay out, so the chosen layout gives way to Numbered, and the
  // partition size above to 0.
  params.Layout = settings.MoveFile != 0 ? static_cast<FolderLayout>(settings.FolderLayout) : FolderLayout::Numbered;
  params.WithCompanions = settings.KeepCompanions != 0;
  params.LeaveFilesAlreadyThere = settings.MoveFile != 0 && settings.SkipIdentical != 0;
  return PrepareResult::Ready;
}

// The texts are string literals: they last as long as the program, and the caller frees nothing.
const char* PrepareResultText(PrepareResult result) {
  switch (result) {
    case PrepareResult::Ready: return "ready";
    case PrepareResult::DestinationMissing: return "no destination folder is set";
    case PrepareResult::DestinationNotFolder: return "the destination is not an existing folder";
    case PrepareResult::LowerDateInvalid: return "the lower date bound is not a calendar date";
    case PrepareResult::UpperDateInvalid: return "the upper date bound is not a calendar date";
    case PrepareResult::ModeInvalid: return "the file operation (ExtMode) is not 0, 1 or 2";
    case PrepareResult::DateSourceInvalid: return "the date source (DateSource) is not 0 or 1";
    case PrepareResult::CaptureDatesNotBuilt:
      return "this build cannot read capture dates (made without exiv2); use --date-source created";
    case PrepareResult::SerialOrderInvalid: return "the serial order (SerialOrder) is not 0 or 1";
    case PrepareResult::FolderLayoutInvalid: return "the folder layout (FolderLayout) is not 0, 1, 2 or 3";
    case PrepareResult::JournalUnavailable:
      return "the run's journal cannot be made, and without one the run could not be undone";
    case PrepareResult::PrefixInvalid:
#ifdef _WIN32
      return "the prefix must stay inside one name: no \\ or /, no \"..\" alone and none of <>:\"|?*";
#else
      return "the prefix must stay inside one name: no / and no \"..\" alone";
#endif
  }
  // Reached only by a value that is none of the enumerators; a new one needs its own case above.
  return "unknown";
}

}  // namespace zelmor
