#pragma once

#include <memory>

#include "engine/CaptureDate.h"

namespace zelmor {

// How the exiv2 reader gets at a JPEG's date.
enum class JpegReading {
  ExifBlockFirst,  // the Exif block its markers lead to, decoded alone; the whole file
                   // only when the walk cannot tell whether a date is kept elsewhere
  Whole,           // the whole file, as every other format: exiv2 finds everything itself
};

std::unique_ptr<CaptureDateReader> MakeExiv2CaptureDateReader(JpegReading jpeg);

// Once per process, before any reading thread starts: the library's global state is set
// up here and only read afterwards. The readers made above call it.
void SetUpExiv2();

}  // namespace zelmor
