// Any bytes to the capture-date reader, as a file's head and as a whole file: it must
// neither crash nor hang, and a date it gives must be one a clock can show. The same
// bytes are also walked as a JPEG's segments, and decoded as the Exif block of a
// well-formed JPEG, where reading the block alone and reading the whole file must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "capturedate/Exiv2CaptureDateReader.h"
#include "capturedate/JpegExif.h"
#include "engine/CaptureDate.h"

namespace {

bool Plausible(const zelmor::WallClock& w) {
  return w.year >= 1 && w.year <= 9999 && w.month >= 1 && w.month <= 12 && w.day >= 1 && w.day <= 31 &&
         w.hour >= 0 && w.hour <= 23 && w.minute >= 0 && w.minute <= 59 && w.second >= 0 && w.second <= 60;
}

// A block the walk found lies within the bytes, after its APP1 marker and Exif id, in a
// segment that starts within the window.
void CheckWalk(const std::uint8_t* data, std::size_t size) {
  const zelmor::JpegExif found = zelmor::FindJpegExif(data, size);
  if (found.look != zelmor::JpegExifLook::Found) return;
  if (found.offset < 12 || found.offset + found.size > size) std::abort();
  if (found.offset - 10 >= zelmor::kJpegExifWindow) std::abort();
  if (data[found.offset - 10] != 0xFF || data[found.offset - 9] != 0xE1) std::abort();
  if (std::memcmp(data + found.offset - 6, "Exif\0\0", 6) != 0) std::abort();
  const std::size_t length = (static_cast<std::size_t>(data[found.offset - 8]) << 8) | data[found.offset - 7];
  if (length != found.size + 8) std::abort();
}

// The bytes as the Exif block of a JPEG: SOI, one APP1 segment, then the image data.
std::vector<std::uint8_t> AsExifBlock(const std::uint8_t* data, std::size_t size) {
  const std::size_t block = size < 65535 - 8 ? size : 65535 - 8;
  const std::size_t length = block + 8;
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF), 'E', 'x', 'i', 'f', 0, 0};
  jpeg.insert(jpeg.end(), data, data + block);
  for (const std::uint8_t b : {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}) jpeg.push_back(b);
  return jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<zelmor::CaptureDateReader> reader =
      zelmor::MakeExiv2CaptureDateReader(zelmor::JpegReading::ExifBlockFirst);
  static const std::unique_ptr<zelmor::CaptureDateReader> whole =
      zelmor::MakeExiv2CaptureDateReader(zelmor::JpegReading::Whole);
  for (const bool all : {false, true}) {
    const zelmor::CaptureResult r = reader->Read(data, size, all);
    if (r.look == zelmor::CaptureLook::Found && !Plausible(r.when)) std::abort();
    if (all && (r.look == zelmor::CaptureLook::NeedWhole || r.look == zelmor::CaptureLook::NeedHead)) std::abort();
    if (size >= zelmor::kCaptureHeadBytes && r.look == zelmor::CaptureLook::NeedHead) std::abort();
  }
  CheckWalk(data, size);
  const std::vector<std::uint8_t> jpeg = AsExifBlock(data, size);
  CheckWalk(jpeg.data(), jpeg.size());
  const zelmor::CaptureResult a = reader->Read(jpeg.data(), jpeg.size(), true);
  const zelmor::CaptureResult b = whole->Read(jpeg.data(), jpeg.size(), true);
  if (a.look != b.look || (a.look == zelmor::CaptureLook::Found && a.when != b.when)) std::abort();
  return 0;
}
