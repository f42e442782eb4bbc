#pragma once

#include <cstddef>

namespace zelmor {

// Where an Exif block (a TIFF header and its directories) keeps DateTimeOriginal: the
// text of tag 0x9003 in the Exif directory that the first directory points to. Found only
// in the plain shape every camera writes (a text value, whose entries and bytes lie
// within the bytes given); any other shape is left to the metadata library, which knows
// every way a block may be written.
struct ExifOriginalDate {
  bool found = false;
  std::size_t offset = 0;  // of the text, from the TIFF header
  std::size_t size = 0;    // as the entry counts it, its terminating zero included
};

// Reads the directories of the `size` bytes at `tiff` (the whole block, or its first
// part: what lies past them is never needed).
ExifOriginalDate FindExifOriginalDate(const unsigned char* tiff, std::size_t size);

}  // namespace zelmor
