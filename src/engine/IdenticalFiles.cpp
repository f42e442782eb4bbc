#include "engine/IdenticalFiles.h"

#include <cstring>
#include <memory>
#include <vector>

// Header only: neither the packages nor the Windows build link a shared library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zelmor {

namespace {

// Large enough that a photo is read in a few calls, small enough for two side by side.
constexpr std::size_t kChunk = 1 << 20;

// Fills `buffer` as far as the file goes: a read may return less than asked before the end.
int ReadFull(fs::FileReader& reader, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    std::size_t n = 0;
    if (const int err = reader.Read(buffer + got, size - got, n)) return err;
    if (n == 0) break;
    got += n;
  }
  return 0;
}

}  // namespace

int HashFile(fs::FileSystem& fs, fs::Dir dir, const std::string& path, std::uint64_t& hash) {
  std::unique_ptr<fs::FileReader> reader;
  if (const int err = fs.OpenToRead(dir, path, reader)) return err;
  struct StateDeleter {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
  };
  const std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  if (state == nullptr || XXH3_64bits_reset(state.get()) != XXH_OK) return ENOMEM;
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    std::size_t got = 0;
    if (const int err = reader->Read(buffer.data(), buffer.size(), got)) return err;
    if (got == 0) break;
    XXH3_64bits_update(state.get(), buffer.data(), got);
  }
  hash = XXH3_64bits_digest(state.get());
  return 0;
}

int SameBytes(fs::FileSystem& fs, fs::Dir dirA, const std::string& pathA, fs::Dir dirB, const std::string& pathB,
              bool& same) {
  same = false;
  std::unique_ptr<fs::FileReader> a;
  std::unique_ptr<fs::FileReader> b;
  if (const int err = fs.OpenToRead(dirA, pathA, a)) return err;
  if (const int err = fs.OpenToRead(dirB, pathB, b)) return err;
  std::vector<unsigned char> bufferA(kChunk);
  std::vector<unsigned char> bufferB(kChunk);
  for (;;) {
    std::size_t gotA = 0;
    std::size_t gotB = 0;
    if (const int err = ReadFull(*a, bufferA.data(), bufferA.size(), gotA)) return err;
    if (const int err = ReadFull(*b, bufferB.data(), bufferB.size(), gotB)) return err;
    if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) return 0;
    if (gotA == 0) break;
  }
  same = true;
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
  const auto unread = [&](int error, std::string what) {
    if (look.error != 0) return;
    look.error = error;
    look.unread = std::move(what);
  };
  fs::FileIdentity id;
  if (const int err = fs_.Identify(dir, name, id)) {
    unread(err, {});
    return look;
  }
  look.source.size = id.size;
  const std::vector<DestinationIndex::File*> sameSize = index_.OfSize(id.size);
  if (sameSize.empty()) return look;
  std::uint64_t hash = 0;
  if (const int err = HashFile(fs_, dir, name, hash)) {
    unread(err, {});
    return look;
  }
  look.source.hash = hash;
  for (DestinationIndex::File* file : sameSize) {
    if (file->content == DestinationIndex::Content::Unreadable) continue;
    const std::string path = index_.PathOf(*file);
    if (file->content == DestinationIndex::Content::Unknown) {
      if (const int err = HashFile(fs_, destination_, path, file->hash)) {
        // Not read now, not read again: the run does not wait on it for every file of its size.
        file->content = DestinationIndex::Content::Unreadable;
        unread(err, path);
        continue;
      }
      file->content = DestinationIndex::Content::Hashed;
    }
    if (file->hash != hash) continue;
    // The hash says they may be the same; only their bytes say they are.
    bool same = false;
    if (const int err = SameBytes(fs_, dir, name, destination_, path, same)) {
      unread(err, path);
      continue;
    }
    if (same) {
      look.twin = path;
      look.error = 0;
      look.unread.clear();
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
