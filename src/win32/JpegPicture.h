#pragma once

#include <vector>

#include "win32/Window.h"

namespace zelmor::win32 {

// A JPEG's bytes decoded by the system (WIC) and scaled to fit `width` × `height`,
// centred on a bitmap of that size, for an image list; null when they cannot be decoded.
// The caller owns the bitmap. Any thread; COM is set up on it as needed.
HBITMAP JpegPicture(const std::vector<unsigned char>& jpeg, int width, int height);

}  // namespace zelmor::win32
