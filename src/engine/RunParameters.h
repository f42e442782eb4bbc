#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CaptureDate.h"
#include "engine/FileTime.h"

namespace zelmor {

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
};

}  // namespace zelmor
