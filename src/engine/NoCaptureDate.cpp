#include "engine/CaptureDate.h"

// Builds without a metadata library (ZELMOR_CAPTURE_DATE off) read no capture dates; a
// run that asks for them is refused before it starts.
namespace zelmor {

std::unique_ptr<CaptureDateReader> MakeCaptureDateReader() { return nullptr; }
std::unique_ptr<PreviewReader> MakePreviewReader() { return nullptr; }
bool CaptureDatesBuilt() { return false; }

}  // namespace zelmor
