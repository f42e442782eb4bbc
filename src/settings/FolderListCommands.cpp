/*
 * Edits the list of source folders and derives the folder a picker opens at or a drop gives as
 * destination. Adding goes through WindowFields, while removing and moving change a vector of
 * entries in place. Dropped folders take the same path as single additions, so one duplicate test
 * covers both.
 */
#include "settings/FolderListCommands.h"

#include <utility>

#include "engine/AsciiCase.h"
#include "engine/PrepareRun.h"
#include "engine/platform/Platform.h"

namespace zelmor {

bool SameFolderText(std::string_view a, std::string_view b) {
#if defined(__APPLE__)
  return EqualsIgnoreAsciiCase(a, b);
#else
  return platform::SameNameText(a, b);
#endif
}

void AddFolder(WindowFields& fields, const std::string& path) {
  for (int i = 0; i < fields.FolderCount(); ++i) {
    if (SameFolderText(fields.FolderText(i), path)) return;
  }
  fields.AppendFolder(path, false);
}

bool RemoveFolderEntry(std::vector<FolderEntry>& folders, int selected) {
  if (selected < 0 || static_cast<std::size_t>(selected) >= folders.size()) return false;
  folders.erase(folders.begin() + selected);
  return true;
}

int MoveFolderEntry(std::vector<FolderEntry>& folders, int selected, int step) {
  const int to = selected + step;
  // Both places must exist: with three entries, moving entry 2 by +1 gives 3 and changes nothing.
  if (selected < 0 || to < 0 || static_cast<std::size_t>(selected) >= folders.size() ||
      static_cast<std::size_t>(to) >= folders.size()) {
    return -1;
  }
  std::swap(folders[static_cast<std::size_t>(selected)], folders[static_cast<std::size_t>(to)]);
  return to;
}

void AddDroppedFolders(WindowFields& fields, const std::vector<std::string>& dropped) {
  for (const std::string& path : dropped) {
    if (IsDirectory(path)) AddFolder(fields, path);
  }
}

std::string PickerStart(const std::string& folder) {
  std::string at = folder;
  // Each pass shortens the text or empties it, so the climb ends: when only /a exists, /a/b/c
  // becomes /a/b, then /a.
  while (!at.empty() && !IsDirectory(at)) {
    const std::size_t cut = platform::LastSeparator(at);
    if (cut == std::string::npos || cut == 0 || cut + 1 == at.size()) {
      // A root, or a name without a folder: nothing above to try but the root itself.
      at = cut == 0 && at.size() > 1 ? at.substr(0, 1) : std::string();
      continue;
    }
    at.resize(cut);
  }
  return at;
}

std::string AddPickerStart(const WindowFields& fields, int selected) {
  const int count = fields.FolderCount();
  if (count == 0) return {};
  // A selection out of range falls back to the last entry, which exists because an empty list has
  // returned above.
  return PickerStart(fields.FolderText(selected >= 0 && selected < count ? selected : count - 1));
}

std::string DestinationFromDrop(const std::vector<std::string>& dropped) {
  // Only the first item counts: a file followed by a folder gives no destination.
  if (dropped.empty() || !IsDirectory(dropped.front())) return {};
  return dropped.front();
}

}  // namespace zelmor
