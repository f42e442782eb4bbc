#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zelmor {

// The options, in the order the settings file stores them and the order in which the
// window exchange visits them: the eleven every settings file holds, then those a file
// holds only when they differ from their defaults.
struct Settings {
  std::int32_t MoveFile = 1;
  std::int32_t Partition = 100;
  std::int32_t Numbering = 1;
  std::int32_t order = 6;
  std::int32_t nInit = 0;
  std::int32_t swDate0 = 0;
  std::int32_t Date0 = 1024033;  // 2000-01-01
  std::int32_t swDate1 = 1;
  std::int32_t Date1 = 1026463;  // 2004-12-31
  std::int32_t DelFolder = 0;
  std::int32_t ExtMode = 0;
  // The start first shows what the run would do and waits for the user's word.
  std::int32_t ConfirmRun = 0;
  // Each copy is read back from the disk and compared with its source before the
  // source may go.
  std::int32_t VerifyCopy = 0;
  // Which date the date range is applied to: 0 the file's creation time, 1 the capture
  // date recorded in the file (DateSource in engine/FileDate.h).
  std::int32_t DateSource = 0;
  // The order serials are given in: 0 the walk's, 1 the files' dates (SerialOrder in
  // engine/RunParameters.h).
  std::int32_t SerialOrder = 0;
  // Where in the destination files go: 0 numbered folders of Partition files, or a
  // folder per date (FolderLayout in engine/RunParameters.h).
  std::int32_t FolderLayout = 0;
  // Files beside a taken photo that belong to it (its RAW, its sidecars, its sound memo)
  // go with it under the same serial: 0 off, 1 on (engine/Companions.h).
  std::int32_t KeepCompanions = 0;
  // A taken file whose bytes a file in the destination already holds is left where it is.
  std::int32_t SkipIdentical = 0;
  // The sizes the user gave 抽出の確認 and 抽出結果, which they open at again; 0: the size
  // each opens at by itself. Qt windows: the window's size; Win32: its client area, in
  // pixels at 96 DPI.
  std::int32_t PlanWidth = 0;
  std::int32_t PlanHeight = 0;
  std::int32_t ReportWidth = 0;
  std::int32_t ReportHeight = 0;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsKeyCount = 22;
// The keys written to every settings file; the later ones only when not at their default.
inline constexpr std::size_t kAlwaysWrittenKeyCount = 11;
inline constexpr std::array<std::string_view, kSettingsKeyCount> kSettingsKeys = {
    "MoveFile", "Partition", "Numbering", "order",     "nInit",   "swDate0",
    "Date0",    "swDate1",   "Date1",     "DelFolder", "ExtMode", "ConfirmRun", "VerifyCopy",
    "DateSource", "SerialOrder", "FolderLayout", "KeepCompanions", "SkipIdentical", "PlanWidth", "PlanHeight",
    "ReportWidth", "ReportHeight"};

// Field i of the record in key order; i must be below kSettingsKeyCount.
std::int32_t& SettingsField(Settings& settings, std::size_t i);
std::int32_t SettingsField(const Settings& settings, std::size_t i);

// Index of the key that equals `key` without regard to ASCII case, or -1.
int FindSettingsKey(std::string_view key);

// Whether a run copies its files into the destination and then deletes their sources
// (ExtMode 2 while extracting): an operation of its own, never reported as a move.
constexpr bool CopiesThenDeletes(const Settings& settings) {
  return settings.MoveFile != 0 && settings.ExtMode == 2;
}

// The lenient reading of a number typed into a field: white space, one optional sign,
// decimal digits up to the first other character (0 without any), accumulated with
// 32-bit two's-complement wrap-around.
std::int32_t NumberFromText(std::string_view text);

struct PackedDateParts {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
  bool operator==(const PackedDateParts&) const = default;
};

// year * 512 + month * 32 + day, wrapping like signed 32-bit hardware arithmetic.
std::int32_t PackDate(std::int32_t year, std::int32_t month, std::int32_t day);
PackedDateParts UnpackDate(std::int32_t packed);

}  // namespace zelmor
