#pragma once

#include "engine/PrepareRun.h"
#include "engine/Settings.h"
#include "settings/WindowFields.h"

namespace zelmor {

// Takes the state of the window's controls into the record.
void WindowToSettings(const WindowFields& fields, Settings& settings);
// Shows the record in the window's controls. An ExtMode outside 0-2 selects mode 0 (move).
void SettingsToWindow(const Settings& settings, WindowFields& fields);
// The nine texts that a run is prepared from.
RunTexts RunTextsFromFields(const WindowFields& fields);

}  // namespace zelmor
