#pragma once

#include <memory>

#include "engine/CaptureDate.h"

namespace zelmor {

// The previews photos keep of themselves, read with exiv2: a JPEG's Exif thumbnail from
// its Exif block alone; another format's smallest preview that is large enough to be
// seen in a list.
std::unique_ptr<PreviewReader> MakeExiv2PreviewReader();

}  // namespace zelmor
