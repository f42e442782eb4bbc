#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/DestinationIndex.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// xxh3, 64 bits, of a file's data read through `fs`.
int HashFile(fs::FileSystem& fs, fs::Dir dir, const std::string& path, std::uint64_t& hash);
// Whether two files hold the same bytes, read side by side through `fs`.
int SameBytes(fs::FileSystem& fs, fs::Dir dirA, const std::string& pathA, fs::Dir dirB, const std::string& pathB,
              bool& same);

// Finds, for a file about to be gathered, a file of the same bytes anywhere in the
// destination tree: one that was there when the run began, or one the run put there.
// Files are told apart by size first, which the walk of the destination knows without
// reading; only for a size met there are both files hashed, a destination file once for
// the run; two of the same hash are compared byte by byte before they count as twins.
class IdenticalFiles {
 public:
  IdenticalFiles(fs::FileSystem& fs, fs::Dir destination) : fs_(fs), destination_(destination) {}

  // What was learnt of a source file on the way, kept for when it is placed.
  struct Source {
    std::int64_t size = -1;
    std::optional<std::uint64_t> hash;
  };
  struct Look {
    Source source;
    // The twin's path below the destination; empty when there is none.
    std::string twin;
    // Why a file could not be read for the comparison (the source, or a destination file
    // of its size): 0 when every one could. The source is then gathered as usual.
    int error = 0;
    std::string unread;  // which: a destination file's path below it, empty for the source
  };

  // Looks for a twin of the file `name` in `dir`. The destination is walked at the first look.
  Look Find(fs::Dir dir, const std::string& name);
  // Whether a file of this size is in the destination: when not, it has no twin there, and
  // nothing needs reading to tell.
  bool MayHaveTwin(fs::Dir dir, const std::string& name);
  // The source of `looked` now lies at `path` below the destination.
  void Placed(const std::string& path, const Source& looked);

  const DestinationIndex& Index() const { return index_; }

 private:
  void Ready();

  fs::FileSystem& fs_;
  fs::Dir destination_;
  DestinationIndex index_;
  bool built_ = false;
};

}  // namespace zelmor
