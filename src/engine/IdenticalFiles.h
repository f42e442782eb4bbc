#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/DestinationIndex.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// Reads files' data through a file-system layer, in pieces, with two buffers made once:
// a run compares thousands of files.
class ContentReader {
 public:
  explicit ContentReader(fs::FileSystem& fs);
  // xxh3, 64 bits, of a file's data.
  int Hash(fs::Dir dir, const std::string& path, std::uint64_t& hash);
  // Whether two files hold the same bytes, read side by side. On an error, `failedA`
  // (when given) says whether it was `a` that could not be read.
  int Same(fs::Dir dirA, const std::string& pathA, fs::Dir dirB, const std::string& pathB, bool& same,
           bool* failedA = nullptr);
  // Both at once, each file read once: whether they hold the same bytes, and the xxh3 of
  // each (of `a` only when `hashA` is set), both read to their ends. On an error,
  // `failedA` says whether it was `a` that could not be read.
  int SameAndHashes(fs::Dir dirA, const std::string& pathA, fs::Dir dirB, const std::string& pathB, bool hashA,
                    bool& same, std::uint64_t& hashOfA, std::uint64_t& hashOfB, bool& failedA);

 private:
  fs::FileSystem& fs_;
  std::vector<unsigned char> a_, b_;
};

// Finds, for a file about to be gathered, a file of the same bytes anywhere in the
// destination tree: one that was there when the run began, or one the run put there.
// Files are told apart by size first, which the walk of the destination knows without
// reading; only for a size met there are both files hashed, a destination file once for
// the run, and none counts as a twin before its bytes are compared. A destination file
// not yet hashed is hashed as it is compared, so that the common case, one file of that
// size, reads each of the two once; one hashed before is compared only when the hashes
// agree.
class IdenticalFiles {
 public:
  IdenticalFiles(fs::FileSystem& fs, fs::Dir destination) : fs_(fs), destination_(destination), reader_(fs) {}

  // What was learnt of a source file on the way, kept for when it is placed.
  struct Source {
    std::int64_t size = -1;
    std::optional<std::uint64_t> hash;
  };
  struct Look {
    Source source;
    // The twin's path below the destination; empty when there is none.
    std::string twin;
    // The files that could not be read for the comparison, each told once in a run: the
    // source (an empty path), or destination files of its size (their paths below it),
    // which no later file is compared with. Without a twin the source is gathered as usual.
    struct Unread {
      std::string path;
      int error = 0;
    };
    std::vector<Unread> unread;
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
  ContentReader reader_;
  DestinationIndex index_;
  bool built_ = false;
};

}  // namespace zelmor
