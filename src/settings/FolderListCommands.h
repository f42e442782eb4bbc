#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/FormValues.h"
#include "settings/WindowFields.h"

namespace zelmor {

// Whether two folder texts name the same list entry: exact bytes where file names are
// case-sensitive, letter case ignored where they are not.
bool SameFolderText(std::string_view a, std::string_view b);

// Appends `path` to the folder list, without a check mark, unless it is listed already.
void AddFolder(WindowFields& fields, const std::string& path);

// Removes the entry `selected`; false when there is none such.
bool RemoveFolderEntry(std::vector<FolderEntry>& folders, int selected);
// Moves the entry `selected` one place up (-1) or down (+1), with its check mark; returns
// its new place, or -1 when nothing moved (no such entry, or at that end).
int MoveFolderEntry(std::vector<FolderEntry>& folders, int selected, int step);

// Adds every dropped item that is a folder, in the order of the drop.
void AddDroppedFolders(WindowFields& fields, const std::vector<std::string>& dropped);

// The folder a folder picker opens at: `folder` when it is one, else the nearest folder
// above it that is; empty when there is none (the picker chooses).
std::string PickerStart(const std::string& folder);

// Where the picker of 追加 opens: at the selected entry of the folder list (-1: none),
// else at its last entry.
std::string AddPickerStart(const WindowFields& fields, int selected);

// The destination a drop gives: its first item when that is a folder, otherwise none
// (an empty text).
std::string DestinationFromDrop(const std::vector<std::string>& dropped);

}  // namespace zelmor
