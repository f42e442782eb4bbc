/*
 * Build walks the destination once, depth first, and leaves its files sorted by size, so that
 * OfSize finds equal sizes by binary search. Files added later go to a list of their own with a
 * hash map over it, which spares sorting again on every Add. Names lie end to end in one string
 * and are referred to by offset and length, so they stay valid as that string grows; PathOf joins
 * them into a path.
 */
#include "engine/DestinationIndex.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/platform/Platform.h"

namespace zelmor {

// No terminator is stored, so the caller must keep the length beside the returned offset.
std::uint32_t DestinationIndex::KeepName(std::string_view name) {
  const std::size_t at = names_.size();
  names_.append(name);
  return static_cast<std::uint32_t>(at);
}

void DestinationIndex::Build(fs::FileSystem& fs, fs::Dir root) {
  // One level per open folder, on the heap: a tree of any depth is walked without
  // deepening the call stack.
  struct Level {
    fs::FolderHandle handle;
    fs::Dir dir;
    std::uint32_t folder;
    std::vector<fs::Entry> entries;
    std::size_t next = 0;
  };
  // Number 0 is the root itself, with no name; PathOf stops climbing there.
  folders_.assign(1, Folder{});
  // Levels are held by pointer, so a reference to one outlives the growth of the stack when a
  // subfolder is entered.
  std::vector<std::unique_ptr<Level>> stack;
  const auto enter = [&](fs::FolderHandle handle, fs::Dir dir, std::uint32_t folder) {
    auto level = std::make_unique<Level>(Level{std::move(handle), dir, folder, {}, 0});
    if (fs.ListFolder(dir, level->entries) != 0) {
      ++unreadFolders_;
      return;
    }
    stack.push_back(std::move(level));
  };
  enter(fs::FolderHandle(), root, 0);
  while (!stack.empty()) {
    Level& level = *stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The position moves on before the entry is handled, so the walk resumes after a subfolder
    // once that one's level is popped.
    const fs::Entry& e = level.entries[level.next++];
    // Names longer than the field holds are no names any file system gives.
    if (e.name.size() > std::numeric_limits<std::uint16_t>::max() ||
        names_.size() + e.name.size() > std::numeric_limits<std::uint32_t>::max()) {
      continue;
    }
    if (e.kind == fs::EntryKind::Folder) {
      fs::Dir sub = fs::kNoDir;
      if (fs.OpenFolder(level.dir, e.name, false, sub) != 0) {
        ++unreadFolders_;
        continue;
      }
      const auto folder = static_cast<std::uint32_t>(folders_.size());
      folders_.push_back(Folder{level.folder, KeepName(e.name), static_cast<std::uint16_t>(e.name.size())});
      enter(fs::FolderHandle(fs, sub), sub, folder);
      continue;
    }
    // A file that cannot be identified is passed over below without being counted as unread.
    if (e.kind != fs::EntryKind::File) continue;  // links are not followed, special files hold no photo
    std::uint64_t process = 0;
    if (fs::TemporaryProcess(e.name, process)) continue;
    fs::FileIdentity id;
    if (fs.Identify(level.dir, e.name, id) != 0 || id.size <= 0) continue;
    walked_.push_back(File{id.size, 0, level.folder, KeepName(e.name), static_cast<std::uint16_t>(e.name.size()),
                           Content::Unknown});
  }
  // Stable, so files of equal size stay in the order the walk met them.
  std::stable_sort(walked_.begin(), walked_.end(), [](const File& a, const File& b) { return a.size < b.size; });
  walked_.shrink_to_fit();
  folders_.shrink_to_fit();
  names_.shrink_to_fit();
}

// The whole path is kept as the name, with folder 0, so PathOf returns it unchanged. The
// reference, like pointers OfSize gave to added files, holds only until the next Add, which may
// move the list.
DestinationIndex::File& DestinationIndex::Add(std::string_view path, std::int64_t size) {
  const auto index = static_cast<std::uint32_t>(added_.size());
  // A path of the run's own making: the numbered or date folder and the name.
  const std::size_t size16 = std::min<std::size_t>(path.size(), std::numeric_limits<std::uint16_t>::max());
  added_.push_back(File{size, 0, 0, KeepName(path.substr(0, size16)), static_cast<std::uint16_t>(size16),
                        Content::Unknown});
  addedBySize_.emplace(size, index);
  return added_.back();
}

std::vector<DestinationIndex::File*> DestinationIndex::OfSize(std::int64_t size) {
  std::vector<File*> found;
  const auto [from, to] = std::equal_range(walked_.begin(), walked_.end(), File{size},
                                           [](const File& a, const File& b) { return a.size < b.size; });
  for (auto it = from; it != to; ++it) found.push_back(&*it);
  const auto [first, last] = addedBySize_.equal_range(size);
  // Marks where the added files begin, so that the sort leaves the walked ones in place.
  const std::size_t walkedCount = found.size();
  for (auto it = first; it != last; ++it) found.push_back(&added_[it->second]);
  // The multimap keeps no order among equal keys: the earliest added first.
  std::sort(found.begin() + static_cast<std::ptrdiff_t>(walkedCount), found.end());
  return found;
}

std::string DestinationIndex::PathOf(const File& file) const {
  std::string path(names_, file.nameAt, file.nameSize);
  // Climbs from the file's folder to the root, putting each name in front: "a.jpg", then
  // "17/a.jpg", then "2024/17/a.jpg" where the separator is a slash.
  for (std::uint32_t at = file.folder; at != 0; at = folders_[at].parent) {
    const Folder& f = folders_[at];
    path.insert(0, 1, platform::kSeparator);
    path.insert(0, names_, f.nameAt, f.nameSize);
  }
  return path;
}

}  // namespace zelmor
