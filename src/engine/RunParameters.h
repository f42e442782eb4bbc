#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CaptureDate.h"
#include "engine/FileTime.h"

namespace zelmor {

// The order in which taken files get their serials and their places (the setting
// SerialOrder).
enum class SerialOrder : std::int32_t {
  Walk = 0,     // as the walk meets them, folder by folder, name by name
  Capture = 1,  // by date: the capture date, else the creation time; ties in walk order
};
inline constexpr std::int32_t kSerialOrderCount = 2;

// Which folder of the destination a file goes to (the setting FolderLayout).
enum class FolderLayout : std::int32_t {
  Numbered = 0,      // the destination itself, or its numbered folders of PartSize files
  YearMonth = 1,     // "2024/03"
  YearMonthDay = 2,  // "2024/03/17"
  Day = 3,           // "2024-03-17"
};
inline constexpr std::int32_t kFolderLayoutCount = 4;

// The values fixed when a run is prepared and read by the walk. The walk advances
// SerialNo and rewrites DestPath from DestTail on, once per taken file.
struct RunParameters {
  std::int32_t SerialNo = 0;
  std::int32_t PartSize = 0;
  std::string Prefix;
  std::string NameFormat;
  // Head (the destination folder with one separator, or empty when renaming in place)
  // followed by the current file's sub-folder and name.
  std::string DestPath;
  std::size_t DestTail = 0;
  std::string ExtList;
  FileTime DateFrom;
  FileTime DateTo;
  // The same bounds as the local clock reads them, for capture dates, which carry no
  // time zone: the first and the last second of the two local days.
  WallClock DayFrom;
  WallClock DayTo;
  // Order of serials and places, and the folders of the destination files go to. A
  // layout by date applies to extraction only: renaming in place keeps every file in
  // its folder.
  SerialOrder Order = SerialOrder::Walk;
  FolderLayout Layout = FolderLayout::Numbered;
  // A taken file's companions (its RAW, sidecars, sound memo: engine/Companions.h) go
  // with it, under its serial, into its folder.
  bool WithCompanions = false;
  // A taken file whose bytes equal a file anywhere in the destination tree (one there
  // before the run, or one this run put there) stays where it is. Extraction only:
  // renaming in place has no destination to hold a twin.
  bool LeaveFilesAlreadyThere = false;
};

}  // namespace zelmor
