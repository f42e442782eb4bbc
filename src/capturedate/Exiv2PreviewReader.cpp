#include "capturedate/Exiv2PreviewReader.h"

#include <exiv2/exiv2.hpp>

#include <climits>
#include <cstdint>
#include <exception>

#include "capturedate/Exiv2CaptureDateReader.h"
#include "capturedate/JpegExif.h"

namespace zelmor {

namespace {

// Smaller previews are not worth showing; of those at least this wide, the smallest is
// taken, as the list shows them small.
constexpr std::uint32_t kPreviewLeastWidth = 96;

std::vector<unsigned char> Bytes(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size == 0 || size > kPreviewMost) return {};
  // A JPEG begins with its start-of-image marker: anything else is not handed out.
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  return std::vector<unsigned char>(data, data + size);
}

// The thumbnail in a JPEG's Exif block, decoded where it lies: the rest of the file is
// never parsed.
std::vector<unsigned char> JpegThumbnail(const unsigned char* data, std::size_t size) {
  const JpegExif block = FindJpegExif(data, size);
  if (block.look != JpegExifLook::Found) return {};
  Exiv2::ExifData exif;
  Exiv2::ExifParser::decode(exif, data + block.offset, static_cast<std::uint32_t>(block.size));
  const Exiv2::ExifThumbC thumbnail(exif);
  const Exiv2::DataBuf bytes = thumbnail.copy();
  if (bytes.size_ <= 0) return {};
  return Bytes(bytes.pData_, static_cast<std::size_t>(bytes.size_));
}

std::vector<unsigned char> SmallestPreview(const unsigned char* data, std::size_t size) {
  if (size == 0 || size > static_cast<std::size_t>(LONG_MAX)) return {};
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
  if (image.get() == nullptr) return {};
  image->readMetadata();
  const Exiv2::PreviewManager previews(*image);
  const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
  const Exiv2::PreviewProperties* chosen = nullptr;
  for (const Exiv2::PreviewProperties& p : list) {
    if (p.mimeType_ != "image/jpeg" || p.size_ > kPreviewMost) continue;
    const bool wideEnough = p.width_ >= kPreviewLeastWidth;
    if (chosen == nullptr || (wideEnough && (chosen->width_ < kPreviewLeastWidth || p.size_ < chosen->size_)) ||
        (!wideEnough && chosen->width_ < kPreviewLeastWidth && p.width_ > chosen->width_)) {
      chosen = &p;
    }
  }
  if (chosen == nullptr) return {};
  const Exiv2::PreviewImage picture = previews.getPreviewImage(*chosen);
  return Bytes(picture.pData(), picture.size());
}

class Exiv2PreviewReader final : public PreviewReader {
 public:
  std::vector<unsigned char> Preview(const unsigned char* data, std::size_t size, bool) const override {
    // What exiv2 cannot read has no preview, whatever it throws.
    try {
      if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return JpegThumbnail(data, size);
      return SmallestPreview(data, size);
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<PreviewReader> MakeExiv2PreviewReader() {
  SetUpExiv2();
  return std::make_unique<Exiv2PreviewReader>();
}

}  // namespace zelmor
