/*
 * Turns dropped paths into folder list entries or a destination; only items that are directories
 * get through.
 */
#include "settings/FolderListCommands.h"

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
    // An entry already listed keeps its text and check mark. The list is read afresh on every
    // call, so a folder dropped twice is added once.
    if (SameFolderText(fields.FolderText(i), path)) return;
  }
  fields.AppendFolder(path, false);
}

void AddDroppedFolders(WindowFields& fields, const std::vector<std::string>& dropped) {
  for (const std::string& path : dropped) {
    if (IsDirectory(path)) AddFolder(fields, path);
  }
}

std::string DestinationFromDrop(const std::vector<std::string>& dropped) {
  if (dropped.empty() || !IsDirectory(dropped.front())) return {};
  return dropped.front();
}

}  // namespace zelmor
