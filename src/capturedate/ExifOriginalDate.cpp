#include "capturedate/ExifOriginalDate.h"

#include <cstdint>

namespace zelmor {

namespace {

constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kSignedLong = 9;
constexpr std::uint16_t kIfd = 13;
constexpr std::size_t kEntrySize = 12;
// More entries than this, and the library takes the directory for damaged and reads
// none of it.
constexpr std::size_t kMostEntries = 256;

class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size, bool little) : data_(data), size_(size), little_(little) {}
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size_ && n <= size_ - at; }
  std::uint16_t U16(std::size_t at) const {
    const unsigned a = data_[at], b = data_[at + 1];
    return static_cast<std::uint16_t>(little_ ? a | b << 8 : a << 8 | b);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t a = U16(at), b = U16(at + 2);
    return little_ ? a | b << 16 : a << 16 | b;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  bool little_;
};

struct Entry {
  bool found = false;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::size_t at = 0;  // of the entry
};

// The first entry of `tag` in the directory at `offset`, when every entry before it and
// itself lie within the bytes; not found otherwise.
Entry FindEntry(const Bytes& bytes, std::uint32_t offset, std::uint16_t tag) {
  Entry entry;
  if (!bytes.Has(offset, 2)) return entry;
  const std::size_t count = bytes.U16(offset);
  if (count > kMostEntries) return entry;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = std::uint64_t{offset} + 2 + i * kEntrySize;
    if (!bytes.Has(at, kEntrySize)) return entry;
    if (bytes.U16(static_cast<std::size_t>(at)) != tag) continue;
    entry.found = true;
    entry.at = static_cast<std::size_t>(at);
    entry.type = bytes.U16(entry.at + 2);
    entry.count = bytes.U32(entry.at + 4);
    return entry;
  }
  return entry;
}

}  // namespace

ExifOriginalDate FindExifOriginalDate(const unsigned char* tiff, std::size_t size) {
  ExifOriginalDate date;
  if (size < 8) return date;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return date;
  }
  const Bytes bytes(tiff, size, little);
  if (bytes.U16(2) != 42) return date;
  const std::uint32_t first = bytes.U32(4);
  if (first < 8) return date;
  const Entry pointer = FindEntry(bytes, first, kExifPointer);
  if (!pointer.found || pointer.count != 1 ||
      (pointer.type != kLong && pointer.type != kSignedLong && pointer.type != kIfd)) {
    return date;
  }
  const std::uint32_t exif = bytes.U32(pointer.at + 8);
  // A directory that points back into one already read is the library's to judge.
  if (exif < 8 || exif == first) return date;
  const Entry original = FindEntry(bytes, exif, kDateTimeOriginal);
  if (!original.found || original.type != kAscii || original.count == 0) return date;
  // Four bytes or fewer lie in the entry itself; longer texts where it points.
  const std::uint64_t at = original.count <= 4 ? original.at + 8 : bytes.U32(original.at + 8);
  if (!bytes.Has(at, original.count)) return date;
  date.found = true;
  date.offset = static_cast<std::size_t>(at);
  date.size = original.count;
  return date;
}

}  // namespace zelmor
