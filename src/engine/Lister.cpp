#include "engine/Lister.h"

#include <algorithm>
#include <string_view>

#include "engine/AsciiCase.h"
#include "engine/platform/Platform.h"

namespace zelmor {

void SortEntries(std::vector<fs::Entry>& entries) {
  // Names in order of their ASCII upper-cased bytes, ties by the bytes themselves. The
  // upper-cased names are made once, side by side in one buffer, not at every comparison.
  // The bytes every name of the folder begins with (a camera's "DSC_") decide nothing:
  // the eight after them, as one number, settle most comparisons alone.
  struct Key {
    std::uint64_t head;
    std::size_t at, size, index;
  };
  if (entries.size() < 2) return;
  std::size_t total = 0;
  std::size_t common = entries[0].name.size();
  for (const fs::Entry& e : entries) {
    total += e.name.size();
    std::size_t same = 0;
    while (same < common && same < e.name.size() && AsciiUpper(e.name[same]) == AsciiUpper(entries[0].name[same])) {
      ++same;
    }
    common = same;
  }
  std::string upper(total, '\0');
  std::vector<Key> keys(entries.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    std::transform(name.begin(), name.end(), upper.begin() + static_cast<std::ptrdiff_t>(at), AsciiUpper);
    std::uint64_t head = 0;
    for (std::size_t j = common; j < name.size() && j < common + 8; ++j) {
      head |= std::uint64_t{static_cast<unsigned char>(upper[at + j])} << (56 - 8 * (j - common));
    }
    keys[i] = Key{head, at + common, name.size() - common, i};
    at += name.size();
  }
  const std::string_view all = upper;
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (const int order = all.substr(a.at, a.size).compare(all.substr(b.at, b.size))) return order < 0;
    return entries[a.index].name < entries[b.index].name;
  });
  std::vector<fs::Entry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

void Lister::SetDestination(const fs::FolderId& id) {
  claimed_.insert(id);
  destinationId_ = id;
}

std::uint64_t Lister::CountNotReached(fs::Dir base, const std::string& name, bool topLevel) {
  // The files of a taken kind below a folder the walk did not come to, found as the walk
  // would find them: links not followed, the destination and folders walked already not
  // counted again. Names only: nothing is dated or looked at beyond the listings.
  std::uint64_t files = 0;
  // Paths below `base`, taken from a stack, so that no depth of tree deepens the call stack;
  // each was listed as a folder, so none is a link.
  std::vector<std::string> folders{name};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    fs::Dir dir = fs::kNoDir;
    if (fs_.OpenFolder(base, folder, topLevel && folder == name, dir) != 0) continue;
    const fs::FolderHandle handle(fs_, dir);
    fs::FolderId id;
    if (fs_.IdentifyFolder(dir, id) != 0 || Claimed(id)) continue;
    std::vector<fs::Entry> entries;
    if (fs_.ListFolder(dir, entries) != 0) continue;
    for (const fs::Entry& e : entries) {
      if (e.kind == fs::EntryKind::File && dater_.OfTakenKind(e.name)) ++files;
      if (e.kind == fs::EntryKind::Folder) folders.push_back(platform::JoinPath(folder, e.name));
    }
  }
  return files;
}

bool Lister::WithinDestination(fs::Dir dir) {
  if (!destinationId_) return false;
  // Up through the parents as the system finds them, from the open folder, never by the
  // path's text: a link on the way leads where the system says. The root is its own parent.
  fs::FolderId below;
  if (fs_.IdentifyFolder(dir, below) != 0) return false;
  fs::FolderHandle current;
  fs::Dir at = dir;
  for (;;) {
    fs::Dir up = fs::kNoDir;
    if (fs_.OpenFolder(at, "..", true, up) != 0) return false;
    fs::FolderHandle parent(fs_, up);
    fs::FolderId id;
    if (fs_.IdentifyFolder(up, id) != 0) return false;
    if (id == *destinationId_) return true;
    if (id == below) return false;
    below = id;
    current = std::move(parent);
    at = current.get();
  }
}

}  // namespace zelmor
