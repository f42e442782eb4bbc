#include "engine/IdenticalFiles.h"

#include <cstring>
#include <memory>

// Header only: neither the packages nor the Windows build link a shared library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zelmor {

namespace {

// Small enough that the two pieces being compared, and hashed, stay in the processor's
// cache between being read and being looked at; large enough that a photo takes few reads.
constexpr std::size_t kChunk = 128 << 10;

// Fills `buffer` as far as the file goes: a read may return less than asked before the end.
int ReadFull(fs::FileReader& reader, std::vector<unsigned char>& buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    std::size_t n = 0;
    if (const int err = reader.Read(buffer.data() + got, buffer.size() - got, n)) return err;
    if (n == 0) break;
    got += n;
  }
  return 0;
}

// An xxh3 state, freed with its owner.
class Xxh3 {
 public:
  Xxh3() : state_(XXH3_createState()) {
    if (state_ != nullptr) XXH3_64bits_reset(state_);
  }
  ~Xxh3() { XXH3_freeState(state_); }
  Xxh3(const Xxh3&) = delete;
  Xxh3& operator=(const Xxh3&) = delete;
  bool valid() const { return state_ != nullptr; }
  void Add(const unsigned char* data, std::size_t size) { XXH3_64bits_update(state_, data, size); }
  void CopyFrom(const Xxh3& other) { XXH3_copyState(state_, other.state_); }
  std::uint64_t Digest() const { return XXH3_64bits_digest(state_); }

 private:
  XXH3_state_t* state_;
};

}  // namespace

// The buffers are sized once; their bytes are never read before a file's data is in them.
ContentReader::ContentReader(fs::FileSystem& fs) : fs_(fs), a_(kChunk), b_(kChunk) {}

int ContentReader::Hash(fs::Dir dir, const std::string& path, std::uint64_t& hash) {
  std::unique_ptr<fs::FileReader> reader;
  if (const int err = fs_.OpenToRead(dir, path, reader)) return err;
  Xxh3 state;
  if (!state.valid()) return ENOMEM;
  for (;;) {
    std::size_t got = 0;
    if (const int err = ReadFull(*reader, a_, got)) return err;
    if (got == 0) break;
    state.Add(a_.data(), got);
  }
  hash = state.Digest();
  return 0;
}

int ContentReader::Same(fs::Dir dirA, const std::string& pathA, fs::Dir dirB, const std::string& pathB, bool& same,
                        bool* failedA) {
  same = false;
  bool unusedFailed = false;
  bool& failed = failedA != nullptr ? *failedA : unusedFailed;
  failed = true;
  std::unique_ptr<fs::FileReader> a;
  std::unique_ptr<fs::FileReader> b;
  if (const int err = fs_.OpenToRead(dirA, pathA, a)) return err;
  failed = false;
  if (const int err = fs_.OpenToRead(dirB, pathB, b)) return err;
  for (;;) {
    std::size_t gotA = 0;
    std::size_t gotB = 0;
    failed = true;
    if (const int err = ReadFull(*a, a_, gotA)) return err;
    failed = false;
    if (const int err = ReadFull(*b, b_, gotB)) return err;
    if (gotA != gotB || std::memcmp(a_.data(), b_.data(), gotA) != 0) return 0;
    if (gotA == 0) break;
  }
  same = true;
  return 0;
}

int ContentReader::SameAndHashes(fs::Dir dirA, const std::string& pathA, fs::Dir dirB, const std::string& pathB,
                                 bool hashA, bool& same, std::uint64_t& hashOfA, std::uint64_t& hashOfB,
                                 bool& failedA) {
  same = false;
  failedA = true;
  std::unique_ptr<fs::FileReader> a;
  std::unique_ptr<fs::FileReader> b;
  if (const int err = fs_.OpenToRead(dirA, pathA, a)) return err;
  failedA = false;
  if (const int err = fs_.OpenToRead(dirB, pathB, b)) return err;
  // While the two are the same, one state hashes the bytes of both; where they part,
  // `b` gets a state of its own.
  Xxh3 common;
  Xxh3 stateB;
  if (!common.valid() || !stateB.valid()) return ENOMEM;
  bool differ = false;
  bool endA = false;
  bool endB = false;
  // Read to the ends of both even once they differ: the hashes are kept for the next
  // file of their size.
  while (!endA || !endB) {
    std::size_t gotA = 0;
    std::size_t gotB = 0;
    if (!endA) {
      failedA = true;
      if (const int err = ReadFull(*a, a_, gotA)) return err;
      failedA = false;
      endA = gotA == 0;
    }
    if (!endB) {
      if (const int err = ReadFull(*b, b_, gotB)) return err;
      endB = gotB == 0;
    }
    if (!differ && gotA == gotB && std::memcmp(a_.data(), b_.data(), gotA) == 0) {
      common.Add(a_.data(), gotA);
      continue;
    }
    if (!differ) {
      differ = true;
      stateB.CopyFrom(common);
      // Nothing more of a file is needed when its hash is not asked for.
      if (!hashA) endA = true;
    }
    if (hashA) common.Add(a_.data(), gotA);
    stateB.Add(b_.data(), gotB);
  }
  if (hashA) hashOfA = common.Digest();
  hashOfB = differ ? stateB.Digest() : common.Digest();
  same = !differ;
  return 0;
}

void IdenticalFiles::Ready() {
  if (built_) return;
  built_ = true;
  index_.Build(fs_, destination_);
}

bool IdenticalFiles::MayHaveTwin(fs::Dir dir, const std::string& name) {
  Ready();
  fs::FileIdentity id;
  // A file that cannot be looked at is looked at again when it is about to be taken.
  if (fs_.Identify(dir, name, id) != 0) return true;
  return !index_.OfSize(id.size).empty();
}

IdenticalFiles::Look IdenticalFiles::Find(fs::Dir dir, const std::string& name) {
  Ready();
  Look look;
  const auto unread = [&](int error, std::string what) { look.unread.push_back({std::move(what), error}); };
  fs::FileIdentity id;
  if (const int err = fs_.Identify(dir, name, id)) {
    unread(err, {});
    return look;
  }
  look.source.size = id.size;
  const std::vector<DestinationIndex::File*> sameSize = index_.OfSize(id.size);
  for (DestinationIndex::File* file : sameSize) {
    if (file->content == DestinationIndex::Content::Unreadable) continue;
    const std::string path = index_.PathOf(*file);
    bool same = false;
    if (file->content == DestinationIndex::Content::Hashed) {
      // Hashed before, for another file of its size: compared only where the hashes agree.
      if (!look.source.hash) {
        std::uint64_t hash = 0;
        if (const int err = reader_.Hash(dir, name, hash)) {
          unread(err, {});
          return look;
        }
        look.source.hash = hash;
      }
      if (file->hash != *look.source.hash) continue;
      bool sourceFailed = false;
      if (const int err = reader_.Same(dir, name, destination_, path, same, &sourceFailed)) {
        if (sourceFailed) {
          unread(err, {});
          return look;
        }
        file->content = DestinationIndex::Content::Unreadable;
        unread(err, path);
        continue;
      }
    } else {
      std::uint64_t sourceHash = 0;
      const bool hashSource = !look.source.hash;
      bool sourceFailed = false;
      const int err = reader_.SameAndHashes(dir, name, destination_, path, hashSource, same, sourceHash, file->hash,
                                            sourceFailed);
      if (err != 0 && sourceFailed) {
        unread(err, {});
        return look;
      }
      if (err != 0) {
        // Not read now, not read again: the run does not wait on it for every file of its size.
        file->content = DestinationIndex::Content::Unreadable;
        unread(err, path);
        continue;
      }
      file->content = DestinationIndex::Content::Hashed;
      if (hashSource) look.source.hash = sourceHash;
    }
    if (same) {
      look.twin = path;
      return look;
    }
  }
  return look;
}

void IdenticalFiles::Placed(const std::string& path, const Source& looked) {
  if (!built_ || looked.size <= 0) return;
  DestinationIndex::File& file = index_.Add(path, looked.size);
  if (looked.hash) {
    file.hash = *looked.hash;
    file.content = DestinationIndex::Content::Hashed;
  }
}

}  // namespace zelmor
