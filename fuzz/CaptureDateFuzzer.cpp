// Any bytes to the capture-date reader, as a file's head and as a whole file: it must
// neither crash nor hang, and a date it gives must be one a clock can show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/CaptureDate.h"

namespace {

bool Plausible(const zelmor::WallClock& w) {
  return w.year >= 1 && w.year <= 9999 && w.month >= 1 && w.month <= 12 && w.day >= 1 && w.day <= 31 &&
         w.hour >= 0 && w.hour <= 23 && w.minute >= 0 && w.minute <= 59 && w.second >= 0 && w.second <= 60;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<zelmor::CaptureDateReader> reader = zelmor::MakeCaptureDateReader();
  for (const bool whole : {false, true}) {
    const zelmor::CaptureResult r = reader->Read(data, size, whole);
    if (r.look == zelmor::CaptureLook::Found && !Plausible(r.when)) std::abort();
    if (whole && r.look == zelmor::CaptureLook::NeedWhole) std::abort();
  }
  return 0;
}
