#include "engine/FileDate.h"

#include <algorithm>
#include <cstdio>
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

std::string LocalDateText(const FileDate& date) {
  WallClock w = date.captured;
  if (date.origin == DateOrigin::Created) {
    platform::CalendarTime local;
    if (!platform::UtcToLocalTime((date.fellBack ? date.standIn : date.created).sec, local)) return {};
    w = WallClock{local.year, local.month, local.day, local.hour, local.minute, local.second};
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute,
                w.second);
  return text;
}

}  // namespace zelmor
