#include "capturedate/JpegExif.h"

#include <cstring>

namespace zelmor {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kApp1 = 0xE1;
constexpr char kExifId[] = "Exif\0";  // with the terminating zero: "Exif" and two zeros
constexpr std::size_t kExifIdSize = sizeof kExifId;
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // and its terminating zero
constexpr std::size_t kXmpIdSize = sizeof kXmpId;

// Whether the segment at `at`, of `length`, starts with the id of `idSize` bytes.
bool HasId(const unsigned char* data, std::size_t at, std::size_t length, const char* id, std::size_t idSize) {
  return length >= 2 + idSize && std::memcmp(data + at + 4, id, idSize) == 0;
}

// Markers that stand alone, with no length and no payload: TEM and the restart markers.
bool StandsAlone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// How a walk that could not go on ends: with the block it found, else `look`.
JpegExif Stop(JpegExif found, JpegExifLook look) {
  if (found.look != JpegExifLook::Found) found.look = look;
  return found;
}

// A walk that ran out of bytes: it would go on with `needed` of them.
JpegExif StopShort(JpegExif found, std::size_t needed) {
  found.needed = needed;
  return Stop(found, JpegExifLook::Short);
}

}  // namespace

JpegExif FindJpegExif(const unsigned char* data, std::size_t size) {
  JpegExif found;
  if (size < 2) return StopShort(found, 4);
  if (data[0] != kMarker || data[1] != kStartOfImage) return found;
  std::size_t at = 2;
  for (;;) {
    if (at >= kJpegExifWindow) return Stop(found, JpegExifLook::Missing);
    if (at + 2 > size) return StopShort(found, at + 4);
    if (data[at] != kMarker) return Stop(found, JpegExifLook::Missing);
    // A marker may be preceded by any number of fill bytes (0xFF).
    if (data[at + 1] == kMarker) {
      ++at;
      continue;
    }
    const unsigned char marker = data[at + 1];
    if (StandsAlone(marker)) {
      at += 2;
      continue;
    }
    if (marker == kStartOfScan) {
      found.reachedImage = true;
      return Stop(found, JpegExifLook::Missing);
    }
    if (marker == 0x00 || marker == kStartOfImage || marker == kEndOfImage) return Stop(found, JpegExifLook::Missing);
    if (at + 4 > size) return StopShort(found, at + 4);
    const std::size_t length = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
    if (length < 2) return Stop(found, JpegExifLook::Missing);
    if (marker == kApp1) {
      // The segment is read whole: its id, and the block or packet it holds.
      if (at + 2 + length > size) {
        if (found.look != JpegExifLook::Found && at + 4 + kExifIdSize <= size &&
            HasId(data, at, length, kExifId, kExifIdSize)) {
          found.partOffset = at + 4 + kExifIdSize;
        }
        return StopShort(found, at + 2 + length);
      }
      if (found.look != JpegExifLook::Found && HasId(data, at, length, kExifId, kExifIdSize)) {
        found.look = JpegExifLook::Found;
        found.offset = at + 4 + kExifIdSize;
        found.size = length - 2 - kExifIdSize;
      } else if (found.xmpOffset == 0 && HasId(data, at, length, kXmpId, kXmpIdSize)) {
        found.xmpOffset = at + 4 + kXmpIdSize;
        found.xmpSize = length - 2 - kXmpIdSize;
      } else {
        found.otherApp1 = true;
      }
    }
    at += 2 + length;
  }
}

}  // namespace zelmor
