#include "capturedate/BmffDates.h"

#include <cstring>
#include <optional>

namespace zelmor {

namespace {

std::uint64_t Big(const unsigned char* p, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// A run of bytes of the file that lie within the bytes given, read from the front; a
// read past its end fails and leaves it failed.
class Cursor {
 public:
  Cursor(const unsigned char* data, std::size_t at, std::size_t end) : data_(data), at_(at), end_(end) {}
  bool Read(std::size_t bytes, std::uint64_t& v) {
    if (failed_ || bytes > end_ - at_) {
      failed_ = true;
      return false;
    }
    v = Big(data_ + at_, bytes);
    at_ += bytes;
    return true;
  }
  std::uint64_t Take(std::size_t bytes) {
    std::uint64_t v = 0;
    Read(bytes, v);
    return v;
  }
  bool failed() const { return failed_; }
  std::size_t at() const { return at_; }

 private:
  const unsigned char* data_;
  std::size_t at_;
  std::size_t end_;
  bool failed_ = false;
};

// A box's header: where its payload starts and where the box ends, in the file.
struct Box {
  char type[4] = {};
  std::uint64_t payload = 0;
  std::uint64_t end = 0;
  bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

enum class HeaderLook { Read, Short, Bad };

// The end of the file's own level of boxes, which is the file's end.
constexpr std::uint64_t kFileLevel = ~std::uint64_t{0};

// The header of the box at `at`, inside a parent that ends at `limit` (kFileLevel: the
// file, which ends with the bytes given when `whole`). A box that claims to end past its
// parent is bad; past the bytes given, it is only cut.
HeaderLook ReadHeader(const unsigned char* data, std::size_t size, std::uint64_t at, std::uint64_t limit, bool whole,
                      Box& box) {
  if (at > size || size - at < 8) return HeaderLook::Short;
  const std::uint64_t small = Big(data + at, 4);
  std::memcpy(box.type, data + at + 4, 4);
  std::uint64_t length = small;
  box.payload = at + 8;
  if (small == 1) {
    if (size - at < 16) return HeaderLook::Short;
    length = Big(data + at + 8, 8);
    box.payload = at + 16;
  } else if (small == 0) {
    // To the end of its parent, or of the file.
    if (limit != kFileLevel) {
      length = limit - at;
    } else if (whole) {
      length = size - at;
    } else {
      return HeaderLook::Short;
    }
  }
  if (length < box.payload - at || length > limit - at) return HeaderLook::Bad;
  box.end = at + length;
  return HeaderLook::Read;
}

// The boxes inside `parent` from `from`, each given to `visit` (the walk goes on while it
// returns true). False when the bytes given end before the parent does.
template <typename Visit>
bool EachChild(const unsigned char* data, std::size_t size, std::uint64_t from, std::uint64_t end, Visit visit) {
  for (std::uint64_t at = from; at < end;) {
    Box box;
    const HeaderLook look = ReadHeader(data, size, at, end, true, box);
    if (look == HeaderLook::Short) return false;
    if (look == HeaderLook::Bad) return true;  // the rest of the parent cannot be told apart
    if (!visit(box)) return true;
    at = box.end;
  }
  return true;
}

// The movie header's creation time; nothing when the header is cut or of an unknown
// version.
std::optional<std::uint64_t> MovieCreated(const unsigned char* data, std::size_t size, const Box& mvhd) {
  const std::uint64_t end = mvhd.end < size ? mvhd.end : size;
  Cursor in(data, static_cast<std::size_t>(mvhd.payload), static_cast<std::size_t>(end));
  const std::uint64_t version = in.Take(1);
  in.Take(3);
  if (version > 1) return std::nullopt;
  const std::uint64_t created = in.Take(version == 1 ? 8 : 4);
  if (in.failed()) return std::nullopt;
  return created;
}

// The item id of the first Exif item the item list names; 0 when there is none.
std::uint64_t ExifItemId(const unsigned char* data, const Box& iinf) {
  Cursor in(data, static_cast<std::size_t>(iinf.payload), static_cast<std::size_t>(iinf.end));
  const std::uint64_t version = in.Take(1);
  in.Take(3);
  in.Take(version == 0 ? 2 : 4);  // the entry count: the entries are told by their boxes
  if (in.failed()) return 0;
  std::uint64_t id = 0;
  EachChild(data, static_cast<std::size_t>(iinf.end), in.at(), iinf.end, [&](const Box& infe) {
    if (!infe.Is("infe")) return true;
    Cursor entry(data, static_cast<std::size_t>(infe.payload), static_cast<std::size_t>(infe.end));
    const std::uint64_t v = entry.Take(1);
    entry.Take(3);
    if (v < 2) return true;  // entries of versions 0 and 1 carry no item type
    const std::uint64_t item = entry.Take(v == 2 ? 2 : 4);
    const std::uint64_t protection = entry.Take(2);
    std::uint64_t type = 0;
    if (!entry.Read(4, type) || protection != 0 || type != Big(reinterpret_cast<const unsigned char*>("Exif"), 4)) {
      return true;
    }
    id = item;
    return id == 0;
  });
  return id;
}

bool FieldSize(std::uint64_t bytes) { return bytes == 0 || bytes == 4 || bytes == 8; }

// Where item `id` lies, from the item locations: in the file, or within the item data box
// (`inData`). Only an item in one piece, of a known length, is placed.
bool PlaceItem(const unsigned char* data, const Box& iloc, std::uint64_t id, std::uint64_t& offset,
               std::uint64_t& length, bool& inData) {
  Cursor in(data, static_cast<std::size_t>(iloc.payload), static_cast<std::size_t>(iloc.end));
  const std::uint64_t version = in.Take(1);
  in.Take(3);
  const std::uint64_t sizes = in.Take(1);
  const std::uint64_t more = in.Take(1);
  const std::uint64_t offsetSize = sizes >> 4, lengthSize = sizes & 0x0F, baseSize = more >> 4;
  const std::uint64_t indexSize = version == 0 ? 0 : (more & 0x0F);
  // An extent of no stated length runs to the end of the file: such items are not placed.
  if (in.failed() || version > 2 || !FieldSize(offsetSize) || lengthSize == 0 || !FieldSize(lengthSize) ||
      !FieldSize(baseSize) || !FieldSize(indexSize)) {
    return false;
  }
  const std::uint64_t count = in.Take(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
    const std::uint64_t item = in.Take(version < 2 ? 2 : 4);
    const std::uint64_t method = version == 0 ? 0 : (in.Take(2) & 0x0F);
    in.Take(2);  // the data reference: 0, this file
    const std::uint64_t base = in.Take(static_cast<std::size_t>(baseSize));
    const std::uint64_t extents = in.Take(2);
    std::uint64_t firstOffset = 0, firstLength = 0;
    for (std::uint64_t e = 0; e < extents && !in.failed(); ++e) {
      in.Take(static_cast<std::size_t>(indexSize));
      const std::uint64_t extentOffset = in.Take(static_cast<std::size_t>(offsetSize));
      const std::uint64_t extentLength = in.Take(static_cast<std::size_t>(lengthSize));
      if (e == 0) {
        firstOffset = extentOffset;
        firstLength = extentLength;
      }
    }
    if (in.failed()) return false;
    if (item != id) continue;
    if (extents != 1 || firstLength == 0 || method > 1) return false;
    if (base > ~std::uint64_t{0} - firstOffset) return false;
    offset = base + firstOffset;
    length = firstLength;
    inData = method == 1;
    return true;
  }
  return false;
}

// The Exif item of a file-level metadata box. False when the bytes given end before the
// boxes that tell.
bool FindExifItem(const unsigned char* data, std::size_t size, const Box& meta, BmffDates& found) {
  Box iinf, iloc, idat;
  bool haveIinf = false, haveIloc = false, haveIdat = false;
  // A full box: its version and flags come first.
  const bool complete = EachChild(data, size, meta.payload + 4, meta.end, [&](const Box& box) {
    if (box.Is("iinf") && !haveIinf) {
      iinf = box;
      haveIinf = true;
    } else if (box.Is("iloc") && !haveIloc) {
      iloc = box;
      haveIloc = true;
    } else if (box.Is("idat") && !haveIdat) {
      idat = box;
      haveIdat = true;
    }
    return true;
  });
  // Each of the boxes is read whole, within the bytes given.
  const auto within = [size](const Box& box) { return box.end <= size; };
  if ((haveIinf && !within(iinf)) || (haveIloc && !within(iloc))) return false;
  if (!haveIinf || !haveIloc) return complete;
  const std::uint64_t id = ExifItemId(data, iinf);
  if (id == 0) return true;
  std::uint64_t offset = 0, length = 0;
  bool inData = false;
  if (!PlaceItem(data, iloc, id, offset, length, inData)) return true;
  if (inData) {
    if (!haveIdat) return complete;
    if (offset > idat.end - idat.payload || length > idat.end - idat.payload - offset) return true;
    offset += idat.payload;
  }
  if (length > ~std::uint64_t{0} - offset) return true;
  found.exif = true;
  found.exifOffset = offset;
  found.exifSize = length;
  return true;
}

// Whether a file starts with a box of this type: the file type box, or, in QuickTime
// files older than it, one of the boxes they start with.
bool FirstBox(const unsigned char* type) {
  for (const char* name : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"}) {
    if (std::memcmp(type, name, 4) == 0) return true;
  }
  return false;
}

}  // namespace

BmffDates FindBmffDates(const unsigned char* data, std::size_t size, bool whole) {
  BmffDates found;
  if (size < 8 || !FirstBox(data + 4)) return found;
  found.quickTime = std::memcmp(data + 4, "ftyp", 4) != 0 || (size >= 12 && std::memcmp(data + 8, "qt  ", 4) == 0);
  bool complete = true;
  bool metaSeen = false;
  for (std::uint64_t at = 0; !(whole && at >= size);) {
    Box box;
    const HeaderLook look = ReadHeader(data, size, at, kFileLevel, whole, box);
    if (look == HeaderLook::Short) {
      complete = whole;  // a few bytes after the last box of a whole file are no box
      break;
    }
    if (look == HeaderLook::Bad) break;
    if (box.Is("moov") && !found.movie) {
      const bool read = EachChild(data, size, box.payload, box.end, [&](const Box& child) {
        if (!child.Is("mvhd")) return true;
        if (const auto created = MovieCreated(data, size, child)) {
          found.movie = true;
          found.movieCreated = *created;
        }
        return false;
      });
      if (!found.movie && !read && !whole) complete = false;
    } else if (box.Is("meta") && !metaSeen) {
      metaSeen = true;
      if (!FindExifItem(data, size, box, found) && !whole) complete = false;
    }
    // What it looks for is found: the rest is media data.
    if (found.movie || found.exif || !complete) break;
    at = box.end;
  }
  found.look = complete || found.movie || found.exif ? BmffLook::Walked : BmffLook::Short;
  return found;
}

bool ExifItemTiff(const unsigned char* item, std::size_t size, std::size_t& offset) {
  if (size < 4) return false;
  const std::uint64_t skip = Big(item, 4);
  if (skip > size - 4) return false;
  std::size_t at = 4 + static_cast<std::size_t>(skip);
  // Some writers leave the header's offset 0 and put the JPEG segment's id before the block.
  if (size - at >= 6 && std::memcmp(item + at, "Exif\0\0", 6) == 0) at += 6;
  if (size - at < 8) return false;
  if (std::memcmp(item + at, "II*\0", 4) != 0 && std::memcmp(item + at, "MM\0*", 4) != 0) return false;
  offset = at;
  return true;
}

}  // namespace zelmor
