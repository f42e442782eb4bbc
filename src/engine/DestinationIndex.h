#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fs/FileSystem.h"

namespace zelmor {

// The files of a destination tree by size, found by one walk that looks at each entry
// and reads no data. A destination may hold hundreds of thousands of files: an entry
// keeps its name in one shared buffer and its folder by number, and a path is made only
// when one is asked for.
class DestinationIndex {
 public:
  // What is known of a file's data; the hash is worked out only when a file of the same
  // size is looked for, and once.
  enum class Content : std::uint8_t { Unknown, Hashed, Unreadable };
  struct File {
    std::int64_t size = 0;
    std::uint64_t hash = 0;
    std::uint32_t folder = 0;  // among folders_; 0 the destination itself
    std::uint32_t nameAt = 0;  // in names_
    std::uint16_t nameSize = 0;
    Content content = Content::Unknown;
  };

  // Walks the tree below the open folder `root` through `fs`, never through a link.
  // Empty files are left out: they hold no photo, and a name being reserved is one. So are
  // the hidden temporaries of copies being written. A folder that cannot be read is
  // counted and passed over.
  void Build(fs::FileSystem& fs, fs::Dir root);
  // A file this run put at `path` (below the root, separators of the platform).
  File& Add(std::string_view path, std::int64_t size);

  // The files of this size, those found by the walk first, then those added in the
  // order they were.
  std::vector<File*> OfSize(std::int64_t size);
  // The file's path below the root.
  std::string PathOf(const File& file) const;

  std::size_t Count() const { return walked_.size() + added_.size(); }
  std::uint64_t UnreadFolders() const { return unreadFolders_; }

 private:
  struct Folder {
    std::uint32_t parent = 0;
    std::uint32_t nameAt = 0;
    std::uint16_t nameSize = 0;
  };
  std::uint32_t KeepName(std::string_view name);

  std::string names_;
  std::vector<Folder> folders_;
  // Sorted by size once the walk is over.
  std::vector<File> walked_;
  // Files added during the run; a vector of vectors would cost an allocation per size.
  std::vector<File> added_;
  std::unordered_multimap<std::int64_t, std::uint32_t> addedBySize_;
  std::uint64_t unreadFolders_ = 0;
};

}  // namespace zelmor
