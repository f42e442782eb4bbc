// A date reader that does what its input says, for the tests of the reader processes: a
// head "crash" ends it as a fault in the metadata library would, "hang" never answers,
// "date YYYY-MM-DD hh:mm:ss" is found, "head N" asks for N bytes of the head, and
// anything else has no date. Asked for a preview, "crash" and "hang" do the same, and
// "picture XYZ" has the preview of the JPEG start marker and "XYZ"; anything else none.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/DateReaderProtocol.h"

namespace {

class FakeReader final : public zelmor::CaptureDateReader {
 public:
  zelmor::CaptureResult Read(const unsigned char* data, std::size_t size, bool whole) const override {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.rfind("crash", 0) == 0) {
      // As the system would end it, without a sanitizer's report of it.
      std::signal(SIGSEGV, SIG_DFL);
      std::raise(SIGSEGV);
    }
    if (text.rfind("hang", 0) == 0) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    zelmor::WallClock w;
    if (std::sscanf(text.c_str(), "date %d-%d-%d %d:%d:%d", &w.year, &w.month, &w.day, &w.hour, &w.minute,
                    &w.second) == 6) {
      return zelmor::CaptureResult{zelmor::CaptureLook::Found, w};
    }
    unsigned long head = 0;
    if (std::sscanf(text.c_str(), "head %lu", &head) == 1 && !whole && size < head) {
      return zelmor::CaptureResult{zelmor::CaptureLook::NeedHead, {}, head};
    }
    return zelmor::CaptureResult{zelmor::CaptureLook::Absent, {}};
  }
};

class FakePreviews final : public zelmor::PreviewReader {
 public:
  std::vector<unsigned char> Preview(const unsigned char* data, std::size_t size, bool whole) const override {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.rfind("crash", 0) == 0 || text.rfind("hang", 0) == 0) (void)FakeReader().Read(data, size, whole);
    const std::string picture = "picture ";
    if (text.rfind(picture, 0) != 0) return {};
    std::vector<unsigned char> jpeg = {0xFF, 0xD8};
    jpeg.insert(jpeg.end(), text.begin() + static_cast<std::ptrdiff_t>(picture.size()), text.end());
    return jpeg;
  }
};

}  // namespace

int main() { return zelmor::ServeCaptureDates(FakeReader(), FakePreviews()); }
