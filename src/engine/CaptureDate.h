#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelmor {

// A date and time as a clock shows it, with no time zone: a camera's clock, or a local
// calendar day's bounds.
struct WallClock {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  auto operator<=>(const WallClock&) const = default;
};

// Whether year, month and day name a day of the Gregorian calendar (counted back before
// its start): no 29 February outside leap years, no 31 April. A clock that shows another
// is wrong, and what it shows is no date.
constexpr bool IsCalendarDay(std::int32_t year, std::int32_t month, std::int32_t day) {
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// What a look into a file's metadata found.
enum class CaptureLook : std::uint8_t {
  Found,      // a capture date
  Absent,     // none: the metadata holds none, or it cannot be read
  NeedWhole,  // none in the bytes given, but the rest of the file may hold one
  NeedHead,   // none in the bytes given, fewer than kCaptureHeadBytes of a longer file:
              // the reader looks further with that much
  Unreadable,  // none: the reading of these bytes crashed or overran its time
};

// How much of a file's head a reader wants before it reads the file the ordinary way: a
// reader given fewer bytes of a longer file answers only what it can tell from them.
inline constexpr std::size_t kCaptureHeadBytes = 256 * 1024;

struct CaptureResult {
  CaptureLook look = CaptureLook::Absent;
  WallClock when;
  // With NeedHead: a shorter head that may do, when the reader can tell (a JPEG whose
  // Exif block ends past the bytes given); 0: kCaptureHeadBytes.
  std::size_t head = 0;
};

// A file's first `size` bytes at `data`; `whole`: they are the entire file.
struct CaptureRequest {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool whole = false;
};

// Reads the capture date recorded in a photo or video: EXIF DateTimeOriginal, else
// DateTimeDigitized, else a video's recorded creation time. Photos are outside input:
// a reader never throws, whatever the bytes, and may be used by several threads at once.
class CaptureDateReader {
 public:
  virtual ~CaptureDateReader() = default;
  // `data`: a file's first `size` bytes; `whole`: they are the entire file.
  virtual CaptureResult Read(const unsigned char* data, std::size_t size, bool whole) const = 0;
  // The results of `count` requests at once: a reader in another process is asked for
  // them in one exchange.
  virtual void ReadAll(const CaptureRequest* requests, std::size_t count, CaptureResult* results) const {
    for (std::size_t i = 0; i < count; ++i) results[i] = Read(requests[i].data, requests[i].size, requests[i].whole);
  }
};

// The small picture a photo keeps of itself (a JPEG's Exif thumbnail, a RAW file's
// preview), read from its first `size` bytes at `data` (`whole`: the entire file): the
// bytes of a JPEG of at most kPreviewMost, or none when the bytes hold no such picture.
// The same care as for dates: a reader never throws, whatever the bytes.
inline constexpr std::size_t kPreviewMost = 512 * 1024;
class PreviewReader {
 public:
  virtual ~PreviewReader() = default;
  virtual std::vector<unsigned char> Preview(const unsigned char* data, std::size_t size, bool whole) const = 0;
};

// The reader this build has: date readers in processes of their own, which a damaged
// file may crash or hang at the cost of that file's date alone. Null when the build has
// none, or its reader program is not where it was installed.
std::unique_ptr<CaptureDateReader> MakeCaptureDateReader();
// The same readers, asked for previews; null as MakeCaptureDateReader.
std::unique_ptr<PreviewReader> MakePreviewReader();
// Whether this build reads capture dates at all: it has a reader program, in its place.
bool CaptureDatesBuilt();

}  // namespace zelmor
