#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// The longest name a folder entry may have; a longer one is refused for its file, never cut.
inline constexpr std::size_t kMaxNameBytes = 255;

// The pattern of serial names for a digit count: "%s%06d.%s" for 6.
std::string BuildNameFormat(std::int32_t order);

// Number of the numbered sub-folder that holds the file with this serial, and whether that
// file is the sub-folder's first. partSize must not be 0.
std::int64_t FolderNumber(std::int32_t serial, std::int32_t partSize);
bool OpensFolder(std::int32_t serial, std::int32_t partSize);
// "%06d" of a folder number.
std::string FolderName(std::int64_t number);

// Writes the destination of the file `name` (whose last dot is at `ext`) into
// params.DestPath from DestTail on, and makes the numbered sub-folder when this file is
// its first. `destBase` is the folder that DestPath's tail is relative to.
// Returns 0, or ENAMETOOLONG when the new name would be longer than a name may be.
int BuildDestPath(fs::FileSystem& fs, fs::Dir destBase, const Settings& settings,
                  RunParameters& params, std::string_view name, std::size_t ext);

// Changes the name part of `path` (the text after its last separator) by a "[n]" suffix
// before its first dot until nothing answers to it. The part of `path` from `tail` on is
// probed relative to `base`.
void MakeUniqueName(fs::FileSystem& fs, fs::Dir base, std::string& path, std::size_t tail);

}  // namespace zelmor
