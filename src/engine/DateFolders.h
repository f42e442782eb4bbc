#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/FileDate.h"
#include "engine/RunParameters.h"

namespace zelmor {

// The folder of the destination that files with no date at all go to.
inline constexpr const char* kUndatedFolderName = "日付なし";

// The moment a file is ordered and placed by, as seconds of the local clock counted from
// 1970-01-01 00:00: its capture date as the camera recorded it, else the time that stands
// in for one (the earlier of its creation and modification times) as the computer's clock
// shows it. None when the file has neither (a time the system does not know reads as 0).
std::optional<std::int64_t> LocalSeconds(const FileDate& date);

// The local calendar day of such a moment.
WallClock LocalDay(std::int64_t localSeconds);

// The folder below the destination for a file of this moment, under a layout by date:
// "2024/03", "2024/03/17" or "2024-03-17" (with the platform's separator), or the
// folder of undated files. Empty for the numbered layout.
std::string DateFolderPath(FolderLayout layout, const std::optional<std::int64_t>& localSeconds);

// The number of a name that is a numbered folder ("000017" -> 17), or -1 for another name.
std::int64_t NumberedFolderNumber(const std::string& name);

}  // namespace zelmor
