#include "engine/FileDate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

CaptureResult LookForCaptureDate(fs::FileSystem& fs, const CaptureDateReader& reader, fs::Dir dir,
                                 const std::string& name) {
  // One buffer per reading thread, kept from file to file: a head this large would
  // otherwise be mapped, faulted in and unmapped for every photo.
  thread_local std::vector<unsigned char> bytes;
  std::int64_t size = 0;
  bool whole = false;
  const auto look = [&](std::size_t limit, CaptureResult& result) {
    if (fs.ReadHead(dir, name, limit, bytes, size) != 0) return false;
    whole = static_cast<std::int64_t>(bytes.size()) >= size;
    result = reader.Read(bytes.data(), bytes.size(), whole);
    return true;
  };
  CaptureResult result;
  if (!look(kCaptureFirstBytes, result)) return CaptureResult{};
  // The head the reader named, and a little more, so that what follows the block is
  // mostly there too; then the head it asks for.
  if (result.look == CaptureLook::NeedHead && !whole && result.head > bytes.size()) {
    if (!look(std::min(result.head + kCaptureFirstBytes, kCaptureHeadBytes), result)) return CaptureResult{};
  }
  if (result.look == CaptureLook::NeedHead && !whole) {
    if (!look(kCaptureHeadBytes, result)) return CaptureResult{};
  }
  if (result.look != CaptureLook::NeedWhole || whole || size > static_cast<std::int64_t>(kCaptureWholeBytes)) {
    return result;
  }
  if (!look(kCaptureWholeBytes, result)) return CaptureResult{};
  return result;
}

}  // namespace

int ReadFileDate(fs::FileSystem& fs, const CaptureDateReader* reader, fs::Dir dir, const std::string& name,
                 FileDate& date) {
  date = FileDate{};
  if (reader != nullptr) {
    const CaptureResult capture = LookForCaptureDate(fs, *reader, dir, name);
    if (capture.look == CaptureLook::Found) {
      date.origin = DateOrigin::Capture;
      date.captured = capture.when;
      return 0;
    }
    date.fellBack = true;
  }
  return fs.CreationTime(dir, name, date.created);
}

std::string LocalDateText(const FileDate& date) {
  WallClock w = date.captured;
  if (date.origin == DateOrigin::Created) {
    platform::CalendarTime local;
    if (!platform::UtcToLocalTime(date.created.sec, local)) return {};
    w = WallClock{local.year, local.month, local.day, local.hour, local.minute, local.second};
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute,
                w.second);
  return text;
}

}  // namespace zelmor
