#include "engine/FileDate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// How many files' heads are handed to the reader at once: enough that a reader in
// another process is met once per several files, few enough that their heads stay small.
constexpr std::size_t kFilesAsked = 16;

// What is known of one file's head while its capture date is looked for.
struct Look {
  std::int64_t size = 0;
  bool whole = false;
  bool read = true;  // false once its head could not be read: no date
  CaptureResult result;
};

// Reads the heads of the files `at` names (at most `limit(i)` bytes of file i) into
// `bytes`, and asks the reader about all those still readable at once.
template <typename Limit>
void LookAgain(fs::FileSystem& fs, const CaptureDateReader& reader, fs::Dir dir, const std::string* const* names,
               const std::vector<std::size_t>& at, Look* looks, std::vector<std::vector<unsigned char>>& bytes,
               Limit limit) {
  std::vector<CaptureRequest> requests;
  std::vector<std::size_t> asked;
  requests.reserve(at.size());
  for (const std::size_t i : at) {
    Look& look = looks[i];
    if (fs.ReadHead(dir, *names[i], limit(i), bytes[i], look.size) != 0) {
      look.read = false;
      look.result = CaptureResult{};
      continue;
    }
    look.whole = static_cast<std::int64_t>(bytes[i].size()) >= look.size;
    requests.push_back(CaptureRequest{bytes[i].data(), bytes[i].size(), look.whole});
    asked.push_back(i);
  }
  std::vector<CaptureResult> results(requests.size());
  reader.ReadAll(requests.data(), requests.size(), results.data());
  for (std::size_t k = 0; k < asked.size(); ++k) looks[asked[k]].result = results[k];
}

// Top-level boxes walked at most in search of a movie box: a file of more, each passed
// over, is no movie a camera made.
constexpr int kBoxesWalked = 4096;

// Reads exactly `size` bytes, or fails.
bool ReadExactly(fs::FileReader& reader, unsigned char* into, std::size_t size) {
  while (size > 0) {
    std::size_t got = 0;
    if (reader.Read(into, size, got) != 0 || got == 0) return false;
    into += got;
    size -= got;
  }
  return true;
}

std::uint64_t BigEndian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// A video longer than is ever read whole, whose movie box (`moov`, where its creation
// time is) lies past the head, after its media data: the file type box that begins the
// head, and the movie box, read where it lies, found by passing over the top-level
// boxes before it (their headers alone are read). The two make a file the reader reads
// as it would the whole one. False when the head does not begin with a file type box, or
// no movie box of at most kCaptureWholeBytes follows.
bool ReadMovieBoxes(fs::FileSystem& fs, fs::Dir dir, const std::string& name, const std::vector<unsigned char>& head,
                    std::vector<unsigned char>& boxes) {
  if (head.size() < 8 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const std::uint64_t typeSize = BigEndian(head.data(), 4);
  if (typeSize < 8 || typeSize > head.size()) return false;
  std::unique_ptr<fs::FileReader> reader;
  if (fs.OpenToRead(dir, name, reader) != 0 || reader->Skip(typeSize) != 0) return false;
  for (int i = 0; i < kBoxesWalked; ++i) {
    unsigned char box[16];
    std::size_t header = 8;
    if (!ReadExactly(*reader, box, header)) return false;
    std::uint64_t size = BigEndian(box, 4);
    if (size == 1) {
      // A 64-bit size follows the type.
      if (!ReadExactly(*reader, box + 8, 8)) return false;
      size = BigEndian(box + 8, 8);
      header = 16;
    }
    // 0: the box runs to the end of the file, with nothing after it.
    if (size < header) return false;
    if (std::memcmp(box + 4, "moov", 4) == 0) {
      if (size > kCaptureWholeBytes) return false;
      boxes.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(typeSize));
      boxes.insert(boxes.end(), box, box + header);
      const std::size_t at = boxes.size();
      boxes.resize(at + static_cast<std::size_t>(size) - header);
      return ReadExactly(*reader, boxes.data() + at, boxes.size() - at);
    }
    if (reader->Skip(size - header) != 0) return false;
  }
  return false;
}

// The capture dates of up to kFilesAsked files, in the rounds one file would take: the
// first bytes; the head the reader named, and a little more, so that what follows the
// block is mostly there too; then the head it asks for; then the file whole, one at a
// time, as those may be long.
void LookForCaptureDates(fs::FileSystem& fs, const CaptureDateReader& reader, fs::Dir dir,
                         const std::string* const* names, std::size_t count, CaptureResult* results) {
  // The heads of a batch: most are the first bytes alone, which the allocator keeps at
  // hand from batch to batch.
  std::vector<std::vector<unsigned char>> bytes(count);
  std::vector<Look> looks(count);
  std::vector<std::size_t> at;
  const auto those = [&](auto wanted) {
    at.clear();
    for (std::size_t i = 0; i < count; ++i) {
      if (looks[i].read && wanted(looks[i], i)) at.push_back(i);
    }
    return !at.empty();
  };
  those([](const Look&, std::size_t) { return true; });
  LookAgain(fs, reader, dir, names, at, looks.data(), bytes, [](std::size_t) { return kCaptureFirstBytes; });
  if (those([&](const Look& l, std::size_t i) {
        return l.result.look == CaptureLook::NeedHead && !l.whole && l.result.head > bytes[i].size();
      })) {
    LookAgain(fs, reader, dir, names, at, looks.data(), bytes, [&](std::size_t i) {
      return std::min(looks[i].result.head + kCaptureFirstBytes, kCaptureHeadBytes);
    });
  }
  if (those([](const Look& l, std::size_t) { return l.result.look == CaptureLook::NeedHead && !l.whole; })) {
    LookAgain(fs, reader, dir, names, at, looks.data(), bytes, [](std::size_t) { return kCaptureHeadBytes; });
  }
  if (those([](const Look& l, std::size_t) {
        return l.result.look == CaptureLook::NeedWhole && !l.whole &&
               l.size <= static_cast<std::int64_t>(kCaptureWholeBytes);
      })) {
    // Kept from file to file on each reading thread: a buffer this large would otherwise
    // be mapped, faulted in and unmapped for every video.
    thread_local std::vector<unsigned char> whole;
    const std::vector<std::size_t> longer = at;
    for (const std::size_t i : longer) {
      at.assign(1, i);
      std::swap(bytes[i], whole);
      LookAgain(fs, reader, dir, names, at, looks.data(), bytes, [](std::size_t) { return kCaptureWholeBytes; });
      std::swap(bytes[i], whole);
    }
  }
  if (those([](const Look& l, std::size_t) {
        return l.result.look == CaptureLook::NeedWhole && !l.whole &&
               l.size > static_cast<std::int64_t>(kCaptureWholeBytes);
      })) {
    for (const std::size_t i : at) {
      std::vector<unsigned char> boxes;
      if (!ReadMovieBoxes(fs, dir, *names[i], bytes[i], boxes)) continue;
      const CaptureRequest request{boxes.data(), boxes.size(), true};
      reader.ReadAll(&request, 1, &looks[i].result);
    }
  }
  for (std::size_t i = 0; i < count; ++i) results[i] = looks[i].result;
}

// What stands in for a capture date: whichever of the creation and modification times
// is earlier. A copy's creation time is when it was made; its modification time is its
// source's.
FileTime StandIn(const fs::FileTimes& times) { return std::min(times.created, times.modified); }

}  // namespace

void ReadFileDates(fs::FileSystem& fs, const CaptureDateReader* reader, fs::Dir dir, const std::string* const* names,
                   std::size_t count, FileDate* dates, int* errors) {
  CaptureResult captures[kFilesAsked];
  for (std::size_t first = 0; first < count; first += kFilesAsked) {
    const std::size_t n = std::min(kFilesAsked, count - first);
    if (reader != nullptr) LookForCaptureDates(fs, *reader, dir, names + first, n, captures);
    for (std::size_t k = 0; k < n; ++k) {
      FileDate& date = dates[first + k];
      date = FileDate{};
      if (reader != nullptr) {
        if (captures[k].look == CaptureLook::Found) {
          date.origin = DateOrigin::Capture;
          date.captured = captures[k].when;
          errors[first + k] = 0;
          continue;
        }
        date.fellBack = true;
        date.unreadable = captures[k].look == CaptureLook::Unreadable;
      }
      fs::FileTimes times;
      errors[first + k] = fs.Times(dir, *names[first + k], times);
      date.created = times.created;
      date.standIn = StandIn(times);
    }
  }
}

int ReadFileDate(fs::FileSystem& fs, const CaptureDateReader* reader, fs::Dir dir, const std::string& name,
                 FileDate& date) {
  const std::string* names[] = {&name};
  int error = 0;
  ReadFileDates(fs, reader, dir, names, 1, &date, &error);
  return error;
}

DateKind KindOfDate(const FileDate& date) {
  if (date.origin == DateOrigin::Capture) return DateKind::Capture;
  return date.fellBack && date.standIn < date.created ? DateKind::Modified : DateKind::Created;
}

std::string LocalDateText(const FileDate& date) {
  WallClock w = date.captured;
  if (date.origin == DateOrigin::Created) {
    platform::CalendarTime local;
    const FileTime& when = KindOfDate(date) == DateKind::Modified ? date.standIn : date.created;
    if (!platform::UtcToLocalTime(when.sec, local)) return {};
    w = WallClock{local.year, local.month, local.day, local.hour, local.minute, local.second};
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute,
                w.second);
  return text;
}

}  // namespace zelmor
