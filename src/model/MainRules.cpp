#include "model/MainRules.h"

#include <algorithm>

#include "engine/CaptureDate.h"

namespace zelmor {

bool StartButtonRule(bool extract, bool serialNames) { return extract || serialNames; }

ControlStates EnablingFor(bool extract, bool serialNames) {
  return ControlStates{extract, serialNames, StartButtonRule(extract, serialNames)};
}

OptionsPanelStates OptionsPanelFor(bool optionButtonDown) {
  // The "delete as well" field of the first design never had an effect; it stays shown
  // so that its place is known, but cannot be used.
  return OptionsPanelStates{optionButtonDown, false, CaptureDatesBuilt()};
}

ScreenRect KeptInWorkArea(ScreenRect window, ScreenRect work) {
  const int width = window.right - window.left, height = window.bottom - window.top;
  const int left = std::max(work.left, std::min(window.left, work.right - width));
  const int top = std::max(work.top, std::min(window.top, work.bottom - height));
  return {left, top, left + width, top + height};
}

}  // namespace zelmor
