#pragma once

#include <cstddef>

namespace zelmor {

// A JPEG keeps its Exif block, and its XMP packet, in APP1 segments near its start.
// Walking the segments' markers finds them without reading the image data or anything
// else past them.
enum class JpegExifLook {
  Found,    // `offset` and `size` give the block, its TIFF header onward
  Missing,  // not a JPEG, no Exif segment where the walk went, or markers that do not
            // parse
  Short,    // the bytes given end before the walk found the block: more of the head might
};

struct JpegExif {
  JpegExifLook look = JpegExifLook::Missing;
  std::size_t offset = 0;
  std::size_t size = 0;
  // The walk reached the image data (the start of scan) through well-formed segments.
  bool reachedImage = false;
  // The first XMP packet it passed (its size 0 when none), after the segment's id.
  std::size_t xmpOffset = 0;
  std::size_t xmpSize = 0;
  // It passed an APP1 segment other than the first Exif block and the first XMP packet (a
  // second one, extended XMP, an unknown kind), which a reader might take a date from.
  bool otherApp1 = false;
  // When the walk stopped short: how much of the head lets it read the APP1 segment it
  // stopped in, or the marker and length of the segment it stopped at.
  std::size_t needed = 0;
  // When it stopped short in the Exif segment (the first, before any block was found):
  // where the block begins; the bytes given hold its first part. 0 when it stopped
  // elsewhere.
  std::size_t partOffset = 0;
};

// Segments are walked only while they start within this many bytes of the file: cameras
// write the Exif block first, or after a JFIF segment.
inline constexpr std::size_t kJpegExifWindow = 128 * 1024;

// Walks the markers of the `size` bytes at `data`, a file's head.
JpegExif FindJpegExif(const unsigned char* data, std::size_t size);

}  // namespace zelmor
