#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CaptureDate.h"
#include "engine/FileTime.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// Which date the date range is applied to (the setting DateSource).
enum class DateSource : std::int32_t { Created = 0, Capture = 1 };

// Where the date a file was judged by came from.
enum class DateOrigin : std::uint8_t { Created, Capture };

// The date a run judged a file by.
struct FileDate {
  DateOrigin origin = DateOrigin::Created;
  // With origin Created: the creation time, which bounds on the creation date look at,
  // and the time that stands in for a capture date the file lacks (bounds on the capture
  // date, capture order, date folders): the earlier of its creation and modification
  // times, since a copy keeps its source's modification time while its creation time is
  // the moment it was made.
  FileTime created;
  WallClock captured;  // with origin Capture: the camera's clock
  // A capture date was asked for and the file had none: `standIn` stood in.
  bool fellBack = false;
  // Its metadata could not be read at all: the reading crashed or overran its time.
  bool unreadable = false;
  FileTime standIn = {};
};

// How much of a file is read first for its capture date (a JPEG's Exif block most often
// ends within it; copying more out of the page cache for every photo costs more than a
// second read for some), and how much at most when the format may keep its metadata
// further on (HEIF, TIFF-based RAW, video); in between, the head a reader asks for. A file
// longer than the most is judged by its head alone, but for a video's movie box, which is
// read where it lies (no longer than the most either).
inline constexpr std::size_t kCaptureFirstBytes = 16 * 1024;
inline constexpr std::size_t kCaptureWholeBytes = 16 * 1024 * 1024;

// The date of file `name` in `dir`: its capture date when `reader` is given and finds one,
// else its creation time and the time that stands in for a capture date (a fall-back
// when a reader was given). 0, or why the file
// cannot be dated at all (it went since the listing). Safe on any thread when the layer's
// reads and the reader are.
int ReadFileDate(fs::FileSystem& fs, const CaptureDateReader* reader, fs::Dir dir, const std::string& name,
                 FileDate& date);
// The same for `count` files of one folder, `errors[i]` for `names[i]`: their heads are
// handed to the reader together, a few at a time.
void ReadFileDates(fs::FileSystem& fs, const CaptureDateReader* reader, fs::Dir dir, const std::string* const* names,
                   std::size_t count, FileDate* dates, int* errors);

// Which of a file's times the date it was judged by is: its capture date; the time that
// stood in for one where that was its modification time, earlier than its creation time;
// else its creation time.
enum class DateKind : std::uint8_t { Capture, Created, Modified };
DateKind KindOfDate(const FileDate& date);

// A date as the local clock shows it, "2000-11-18T21:14:19": a capture date as recorded,
// the time that stood in for one, or a creation time, in the computer's time zone.
std::string LocalDateText(const FileDate& date);

}  // namespace zelmor
