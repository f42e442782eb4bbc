#include "model/MainRules.h"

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

}  // namespace zelmor
