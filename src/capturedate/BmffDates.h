#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmor {

// Videos (MP4, MOV, M4V, 3GP, 3G2) and HEIF photos are ISO base media files: a sequence
// of boxes, each with its size and type. A video's creation time is in the movie header
// (`moov`/`mvhd`); a HEIF photo's Exif block is an item (`meta`/`iinf`) whose bytes
// the item locations (`meta`/`iloc`) place in the file. Walking the boxes' headers finds
// both without reading the media data, and without reading any box that does not lead
// to them (a colour profile, say), so a damaged box elsewhere costs nothing.
enum class BmffLook {
  NotBmff,  // the bytes do not start with a file type box
  Walked,   // every box that could lead to a date was read: see the fields
  Short,    // the bytes given end before the walk was through: more of the file may tell
};

struct BmffDates {
  BmffLook look = BmffLook::NotBmff;
  // A movie header was read: `movieCreated` is its creation time, seconds since
  // 1904-01-01 00:00 UTC (0 when the file does not say).
  bool movie = false;
  std::uint64_t movieCreated = 0;
  // The file has an Exif item in one piece, at `exifOffset` in the file, `exifSize` long
  // (its 4-byte header onward); the walk knows where it lies even when the bytes given
  // end before it.
  bool exif = false;
  std::uint64_t exifOffset = 0;
  std::uint64_t exifSize = 0;
  // A QuickTime movie: its file type names QuickTime's brand (`qt  `), or it has none.
  bool quickTime = false;
};

// Walks the boxes of the `size` bytes at `data`, a file's head; `whole`: they are the
// entire file.
BmffDates FindBmffDates(const unsigned char* data, std::size_t size, bool whole);

// Where the TIFF block of an Exif item lies within the item's bytes: after the item's
// header (the offset of the TIFF header, 4 bytes) and what it skips. False when the item
// holds no TIFF header where it says.
bool ExifItemTiff(const unsigned char* item, std::size_t size, std::size_t& offset);

}  // namespace zelmor
