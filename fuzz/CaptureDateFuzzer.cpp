// Any bytes to the capture-date reader, as a file's head and as a whole file: it must
// neither crash nor hang, and a date it gives must be one a clock can show. The same
// bytes are also walked as a JPEG's segments and as a box file's boxes, and decoded as the
// Exif block of a well-formed JPEG, where reading the block alone and reading the whole
// file must agree, and as the Exif item of a well-formed HEIF photo, which must give what
// the JPEG gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "capturedate/BmffDates.h"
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

// What the box walk found lies where it says: an Exif item that the bytes hold whole has
// its TIFF block within it.
void CheckBoxes(const std::uint8_t* data, std::size_t size) {
  for (const bool whole : {false, true}) {
    const zelmor::BmffDates found = zelmor::FindBmffDates(data, size, whole);
    if (found.look == zelmor::BmffLook::NotBmff && (found.movie || found.exif)) std::abort();
    if (whole && found.look == zelmor::BmffLook::Short) std::abort();
    if (!found.exif) continue;
    if (found.exifSize == 0 || found.exifOffset + found.exifSize < found.exifOffset) std::abort();
    if (found.exifOffset > size || found.exifSize > size - found.exifOffset) continue;
    std::size_t tiff = 0;
    if (zelmor::ExifItemTiff(data + found.exifOffset, static_cast<std::size_t>(found.exifSize), tiff) &&
        tiff + 8 > found.exifSize) {
      std::abort();
    }
  }
}

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return out;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Box(const char* type, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> box = Bytes({static_cast<std::uint32_t>(8 + payload.size())});
  box.insert(box.end(), type, type + 4);
  Append(box, payload);
  return box;
}

// The bytes as the TIFF block of a HEIF photo's one Exif item: a file type box, a
// metadata box naming the item and placing it, then the item in the media data.
std::vector<std::uint8_t> AsExifItem(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> infe = Bytes({0x02000000, 0x00010000});  // version 2, item 1, unprotected
  for (const char c : {'E', 'x', 'i', 'f', '\0'}) infe.push_back(static_cast<std::uint8_t>(c));
  std::vector<std::uint8_t> iinf = {0, 0, 0, 0, 0, 1};
  Append(iinf, Box("infe", infe));
  std::vector<std::uint8_t> meta = {0, 0, 0, 0};
  Append(meta, Box("hdlr", Bytes({0, 0, 0x70696374, 0, 0, 0})));
  Append(meta, Box("iinf", iinf));
  const std::vector<std::uint8_t> ftyp = Box("ftyp", Bytes({0x68656963, 0, 0x6d696631, 0x68656963}));
  // Version 0, 4-byte offsets and lengths: item 1 in one extent.
  const std::size_t ilocSize = 8 + 4 + 2 + 2 + 2 + 2 + 2 + 8;
  const std::size_t metaSize = 8 + meta.size() + ilocSize;
  const std::size_t item = ftyp.size() + metaSize + 8;
  std::vector<std::uint8_t> iloc = Bytes({0, 0x44000001});
  Append(iloc, {0, 1, 0, 0, 0, 1});
  Append(iloc, Bytes({static_cast<std::uint32_t>(item), static_cast<std::uint32_t>(4 + size)}));
  Append(meta, Box("iloc", iloc));
  std::vector<std::uint8_t> file = ftyp;
  Append(file, Box("meta", meta));
  std::vector<std::uint8_t> mdat = Bytes({0});
  mdat.insert(mdat.end(), data, data + size);
  Append(file, Box("mdat", mdat));
  return file;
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

// Whether exiv2 would take the bytes for a RIFF video (it looks at the first two bytes
// alone): its RIFF reader writes past a buffer on some, which the program meets only in
// its reader processes, where a crash costs one file its date. Such bytes are walked but
// not handed to exiv2 here.
bool ExivRiff(const std::uint8_t* data, std::size_t size) {
  const bool webp = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
  return size >= 2 && data[0] == 'R' && data[1] == 'I' && !webp;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<zelmor::CaptureDateReader> reader =
      zelmor::MakeExiv2CaptureDateReader(zelmor::JpegReading::ExifBlockFirst);
  static const std::unique_ptr<zelmor::CaptureDateReader> whole =
      zelmor::MakeExiv2CaptureDateReader(zelmor::JpegReading::Whole);
  for (const bool all : {false, true}) {
    if (ExivRiff(data, size)) break;
    const zelmor::CaptureResult r = reader->Read(data, size, all);
    if (r.look == zelmor::CaptureLook::Found && !Plausible(r.when)) std::abort();
    if (all && (r.look == zelmor::CaptureLook::NeedWhole || r.look == zelmor::CaptureLook::NeedHead)) std::abort();
    if (size >= zelmor::kCaptureHeadBytes && r.look == zelmor::CaptureLook::NeedHead) std::abort();
  }
  CheckWalk(data, size);
  CheckBoxes(data, size);
  const std::vector<std::uint8_t> jpeg = AsExifBlock(data, size);
  CheckWalk(jpeg.data(), jpeg.size());
  const zelmor::CaptureResult a = reader->Read(jpeg.data(), jpeg.size(), true);
  const zelmor::CaptureResult b = whole->Read(jpeg.data(), jpeg.size(), true);
  if (a.look != b.look || (a.look == zelmor::CaptureLook::Found && a.when != b.when)) std::abort();
  // The same block as a HEIF photo's Exif item gives the same date.
  const std::size_t block = jpeg.size() - 12 - 6;
  const std::vector<std::uint8_t> heif = AsExifItem(jpeg.data() + 12, block);
  CheckBoxes(heif.data(), heif.size());
  const zelmor::BmffDates boxes = zelmor::FindBmffDates(heif.data(), heif.size(), true);
  if (!boxes.exif || boxes.exifOffset + boxes.exifSize != heif.size()) std::abort();
  const zelmor::CaptureResult c = reader->Read(heif.data(), heif.size(), true);
  if (a.look == zelmor::CaptureLook::Found && (c.look != a.look || c.when != a.when)) std::abort();
  return 0;
}
