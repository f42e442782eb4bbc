// The one place that speaks to exiv2: the rest of the program knows only CaptureDateReader.
#include <exiv2/exiv2.hpp>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "capturedate/BmffDates.h"
#include "capturedate/ExifOriginalDate.h"
#include "capturedate/Exiv2CaptureDateReader.h"
#include "capturedate/JpegExif.h"
#include "engine/CaptureDate.h"
#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// exiv2's XMP toolkit is not thread-safe by itself: it takes this lock around its work.
std::mutex g_xmpMutex;

void LockXmp(void*, bool lock) {
  if (lock) {
    g_xmpMutex.lock();
  } else {
    g_xmpMutex.unlock();
  }
}

}  // namespace

void SetUpExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The engine never prints: what exiv2 would say about a damaged file is not wanted.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmp, nullptr);
    // HEIF, AVIF and CR3 are read only when asked for.
    Exiv2::enableBMFF(true);
  });
}

namespace {

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// "YYYY:MM:DD HH:MM:SS", as EXIF writes its dates; "0000:00:00 00:00:00" and blanks mean
// the camera did not know, and give none; so does a day that is not on the calendar.
std::optional<WallClock> ParseExifDate(const std::string& text) {
  WallClock w;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &w.year, &w.month, &w.day, &w.hour, &w.minute,
                  &w.second, &tail) < 6) {
    return std::nullopt;
  }
  // A day the calendar lacks (2023:02:29) would be carried over into the next month by
  // every conversion; the camera's clock was wrong, and the file has no date.
  if (!InRange(w.year, 1, 9999) || !IsCalendarDay(w.year, w.month, w.day) || !InRange(w.hour, 0, 23) ||
      !InRange(w.minute, 0, 59) || !InRange(w.second, 0, 60)) {
    return std::nullopt;
  }
  return w;
}

// A video's creation time: seconds since 1904-01-01 00:00 UTC, shown on the local clock
// as a camera would have shown it.
std::optional<WallClock> FromVideoTime(long long since1904) {
  constexpr long long k1904To1970 = 2082844800LL;
  if (since1904 <= k1904To1970) return std::nullopt;  // 0, or before 1970: not set
  platform::CalendarTime local;
  if (!platform::UtcToLocalTime(since1904 - k1904To1970, local)) return std::nullopt;
  return WallClock{local.year, local.month, local.day, local.hour, local.minute, local.second};
}

std::optional<WallClock> ExifDate(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return std::nullopt;
  return ParseExifDate(it->toString());
}

std::optional<WallClock> VideoDate(const Exiv2::XmpData& xmp) {
  const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.video.DateUTC"));
  if (it == xmp.end() || it->count() == 0) return std::nullopt;
  // Read from its text: every time since 1970 is past what a 32-bit long (Windows's)
  // holds, which is what exiv2 would hand back.
  const std::string text = it->toString();
  long long since1904 = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), since1904);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return FromVideoTime(since1904);
}

// Canon's CRW keeps the camera's clock as seconds counted from 1970 as if it were UTC;
// exiv2 turns them into a date through the computer's local clock (localtime), so a
// photo's date would move with the computer's zone. Read back through the same clock
// (mktime, its inverse) and shown as UTC, the seconds give the camera's clock again.
std::optional<WallClock> CrwCameraClock(const WallClock& shifted) {
  std::tm local{};
  local.tm_year = shifted.year - 1900;
  local.tm_mon = shifted.month - 1;
  local.tm_mday = shifted.day;
  local.tm_hour = shifted.hour;
  local.tm_min = shifted.minute;
  local.tm_sec = shifted.second;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  std::tm camera{};
#ifdef _WIN32
  if (gmtime_s(&camera, &seconds) != 0) return std::nullopt;
#else
  if (gmtime_r(&seconds, &camera) == nullptr) return std::nullopt;
#endif
  return WallClock{camera.tm_year + 1900, camera.tm_mon + 1, camera.tm_mday, camera.tm_hour, camera.tm_min,
                   camera.tm_sec};
}

std::optional<WallClock> PhotoDate(const Exiv2::ExifData& exif) {
  std::optional<WallClock> when = ExifDate(exif, "Exif.Photo.DateTimeOriginal");
  if (!when) when = ExifDate(exif, "Exif.Photo.DateTimeDigitized");
  return when;
}

// DateTimeOriginal where the block keeps it in the plain shape, when it is a date; else
// nothing, and the library decodes the block.
std::optional<WallClock> PlainOriginalDate(const unsigned char* tiff, std::size_t size) {
  const ExifOriginalDate date = FindExifOriginalDate(tiff, size);
  if (!date.found) return std::nullopt;
  return ParseExifDate(std::string(reinterpret_cast<const char*>(tiff + date.offset), date.size));
}

// Whether an XMP packet certainly holds no video date (Xmp.video.DateUTC): its name is
// nowhere in it. XML cannot spell a property's name any other way, in UTF-8; a packet in
// UTF-16 or UTF-32 (with zero bytes) is not judged.
bool XmpHoldsNoVideoDate(const unsigned char* packet, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(packet), size);
  return text.find('\0') == std::string_view::npos && text.find("DateUTC") == std::string_view::npos;
}

// What a JPEG's head says from its Exif block alone, decoded where it lies: its date, or
// that it has none when the walk of its segments reached the image data and passed no
// other place exiv2 would take one from (an XMP packet that may hold a video date, another
// APP1 segment). Nothing when it cannot tell: the file is then read whole, or, when the
// walk ran out of bytes, `needed` of its head may tell.
std::optional<CaptureResult> FromJpegExif(const unsigned char* data, std::size_t size, bool whole,
                                         std::size_t& needed) {
  const JpegExif block = FindJpegExif(data, size);
  needed = block.needed;
  // The date as cameras write it is read where it lies, with no decoding of the rest of
  // the block (most of the reading's time, with a maker's notes), and from the first part
  // of a block the head holds only in part: the rest of a longer file is then never read.
  if (block.look == JpegExifLook::Found) {
    if (const auto when = PlainOriginalDate(data + block.offset, block.size)) {
      return CaptureResult{CaptureLook::Found, *when};
    }
  } else if (block.look == JpegExifLook::Short && block.partOffset != 0 && !whole) {
    if (const auto when = PlainOriginalDate(data + block.partOffset, size - block.partOffset)) {
      return CaptureResult{CaptureLook::Found, *when};
    }
  }
  bool dateless = block.reachedImage && !block.otherApp1 &&
                  (block.xmpSize == 0 || XmpHoldsNoVideoDate(data + block.xmpOffset, block.xmpSize));
  if (block.look == JpegExifLook::Found) {
    try {
      Exiv2::ExifData exif;
      // At most 64 KiB: a segment's length has 16 bits.
      Exiv2::ExifParser::decode(exif, data + block.offset, static_cast<std::uint32_t>(block.size));
      if (const auto when = PhotoDate(exif)) return CaptureResult{CaptureLook::Found, *when};
    } catch (const Exiv2::AnyError&) {
      dateless = false;
    } catch (const std::exception&) {
      dateless = false;
    }
  }
  if (dateless) return CaptureResult{CaptureLook::Absent, {}};
  return std::nullopt;
}

// What a video's or HEIF photo's boxes say: the Exif block's date, decoded where the item
// lies, else the movie header's creation time; that the file needs reading further for
// them; or nothing, when the boxes lead to neither (another format, a HEIF file without
// an Exif item, CR3's own boxes): exiv2 then reads it, unless it is a QuickTime movie. exiv2 is not asked first: it
// takes every such file whose brand is not QuickTime's for a HEIF image and finds no
// video date in it, and one box it cannot read (a colour profile of a bad length) costs
// it the Exif block too.
std::optional<CaptureResult> FromBmff(const unsigned char* data, std::size_t size, bool whole) {
  // Canon's CR3 keeps its Exif blocks in boxes of its own inside the movie box, which
  // exiv2 reads; its movie header's time is not the camera's clock.
  if (size >= 12 && std::memcmp(data + 4, "ftypcrx ", 8) == 0) return std::nullopt;
  const BmffDates boxes = FindBmffDates(data, size, whole);
  if (boxes.look == BmffLook::NotBmff) return std::nullopt;
  if (boxes.exif) {
    if (boxes.exifOffset <= size && boxes.exifSize <= size - boxes.exifOffset) {
      const unsigned char* item = data + boxes.exifOffset;
      const auto itemSize = static_cast<std::size_t>(boxes.exifSize);
      std::size_t tiff = 0;
      if (ExifItemTiff(item, itemSize, tiff) && itemSize - tiff <= UINT32_MAX) {
        // As in a JPEG: the date as cameras write it is read where it lies.
        if (const auto when = PlainOriginalDate(item + tiff, itemSize - tiff)) {
          return CaptureResult{CaptureLook::Found, *when};
        }
        try {
          Exiv2::ExifData exif;
          Exiv2::ExifParser::decode(exif, item + tiff, static_cast<std::uint32_t>(itemSize - tiff));
          if (const auto when = PhotoDate(exif)) return CaptureResult{CaptureLook::Found, *when};
        } catch (const Exiv2::AnyError&) {
        } catch (const std::exception&) {
        }
      }
    } else if (!whole) {
      // The item lies further on: as far as its end, when that is within the head.
      const std::uint64_t end = boxes.exifOffset + boxes.exifSize;
      if (end <= kCaptureHeadBytes) return CaptureResult{CaptureLook::NeedHead, {}, static_cast<std::size_t>(end)};
      return CaptureResult{CaptureLook::NeedWhole, {}};
    }
  }
  if (boxes.movie) {
    if (const auto when = FromVideoTime(static_cast<long long>(boxes.movieCreated & INT64_MAX))) {
      return CaptureResult{CaptureLook::Found, *when};
    }
    if (!boxes.exif) return CaptureResult{CaptureLook::Absent, {}};
  }
  if (boxes.look == BmffLook::Short) return CaptureResult{CaptureLook::NeedWhole, {}};
  // A movie holds no date exiv2 would find past what the walk read (its QuickTime reader
  // takes the same movie header), and that reader does not always come to an end.
  if (boxes.quickTime) return CaptureResult{CaptureLook::Absent, {}};
  return std::nullopt;
}

class Exiv2CaptureDateReader final : public CaptureDateReader {
 public:
  explicit Exiv2CaptureDateReader(JpegReading jpeg) : jpeg_(jpeg) {}

  CaptureResult Read(const unsigned char* data, std::size_t size, bool whole) const override {
    std::size_t needed = 0;
    if (jpeg_ == JpegReading::ExifBlockFirst) {
      if (const auto result = FromJpegExif(data, size, whole, needed)) return *result;
    }
    if (const auto result = FromBmff(data, size, whole)) return *result;
    // exiv2 is given the head the rest of the program counts on, at least: from less it
    // might tell another story.
    if (!whole && size < kCaptureHeadBytes) {
      return CaptureResult{CaptureLook::NeedHead, {}, needed > size && needed < kCaptureHeadBytes ? needed : 0};
    }
    // What exiv2 cannot read gives no date, whatever it throws: the file then counts by
    // its creation time, and the run goes on.
    try {
      return ReadOrThrow(data, size, whole);
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return CaptureResult{whole ? CaptureLook::Absent : CaptureLook::NeedWhole, {}};
  }

 private:
  static CaptureResult ReadOrThrow(const unsigned char* data, std::size_t size, bool whole) {
    if (size == 0 || size > static_cast<std::size_t>(LONG_MAX)) return CaptureResult{};
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
    if (image.get() == nullptr) return CaptureResult{};
    image->readMetadata();
    std::optional<WallClock> when = PhotoDate(image->exifData());
    if (when && image->imageType() == Exiv2::ImageType::crw) when = CrwCameraClock(*when);
    if (!when) when = VideoDate(image->xmpData());
    if (when) return CaptureResult{CaptureLook::Found, *when};
    // A JPEG's metadata all comes before its image data, which exiv2 reached without
    // complaint: the rest of the file holds no date. Other formats may keep theirs
    // anywhere.
    if (whole || image->imageType() == Exiv2::ImageType::jpeg) return CaptureResult{};
    return CaptureResult{CaptureLook::NeedWhole, {}};
  }

  JpegReading jpeg_;
};

}  // namespace

std::unique_ptr<CaptureDateReader> MakeExiv2CaptureDateReader(JpegReading jpeg) {
  SetUpExiv2();
  return std::make_unique<Exiv2CaptureDateReader>(jpeg);
}

}  // namespace zelmor
