#pragma once

// How a window uses it: after any click on the extract or serial-name check box, and
// after the settings are shown, the window enables its controls as EnablingFor says; the
// options button shows or hides the options panel as OptionsPanelFor says.

#include <string>

namespace zelmor {

// Which of the main window's controls are enabled.
struct ControlStates {
  bool destinationFields = true;  // the destination, files per folder, the destination's browse button
  bool serialFields = true;       // the prefix, the digits, the next serial
  bool start = true;              // the start button
  bool operator==(const ControlStates&) const = default;
};

// The start button is enabled when the run would extract or give serial names.
bool StartButtonRule(bool extract, bool serialNames);
// The states that follow the two check boxes. A run's start disables the start button and
// its end enables it, whatever these say; a click on either box applies them again.
ControlStates EnablingFor(bool extract, bool serialNames);

// The options panel: shown while the options button is down (the window is then tall
// enough for it), the old "delete as well" field always without effect, and the capture
// date offered only where this program can read it.
struct OptionsPanelStates {
  bool shown = false;
  bool deleteAlsoEnabled = false;
  bool captureDateEnabled = true;
  bool operator==(const OptionsPanelStates&) const = default;
};
OptionsPanelStates OptionsPanelFor(bool optionButtonDown);

// A window's frame, or the work area of its screen (the screen without the task bar), in
// the screen's pixels; right and bottom lie just outside.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};
// Where a window goes that has grown (the options panel opened): moved up and left as far
// as it must to lie inside the work area, never past the area's top or left edge.
ScreenRect KeptInWorkArea(ScreenRect window, ScreenRect work);

}  // namespace zelmor
