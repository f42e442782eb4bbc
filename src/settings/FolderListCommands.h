#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/WindowFields.h"

namespace zelmor {

// Whether two folder texts name the same list entry: exact bytes where file names are
// case-sensitive, letter case ignored where they are not.
bool SameFolderText(std::string_view a, std::string_view b);

// Appends `path` to the folder list, without a check mark, unless it is listed already.
void AddFolder(WindowFields& fields, const std::string& path);

// Adds every dropped item that is a folder, in the order of the drop.
void AddDroppedFolders(WindowFields& fields, const std::vector<std::string>& dropped);

// The destination a drop gives: its first item when that is a folder, otherwise none
// (an empty text).
std::string DestinationFromDrop(const std::vector<std::string>& dropped);

}  // namespace zelmor
