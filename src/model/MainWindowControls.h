#pragma once

// How a window uses it: the main window of either toolkit makes one control for each entry
// of MainWindowControls(), of the kind, caption, tool tip, place and size given, inside
// the frame or panel named by `in` (the panel's controls are hidden while it is closed).
// The controls that take the keyboard focus come first, in the keyboard order; then the
// captions, then the frames and the panel, which lie beneath what stands on them. The
// window reads a control into the form's values with TakeControl, shows the values in it
// with ShownIn, and enables it as EnabledFor says. Places are in pixels of a 96 DPI
// screen in the window's client area; each toolkit scales them to its screen.

#include <string>
#include <string_view>
#include <vector>

#include "settings/FormValues.h"
#include "model/MainRules.h"

namespace zelmor {

enum class ControlKind {
  Frame,         // a frame around a group of controls, its caption as its title
  Panel,         // the options panel: a frame without a border, shown only while opened
  Caption,       // a text before or after a field
  CheckBox,
  RadioButton,   // one of the buttons that select a value of one field
  Field,         // a one-line text field
  Button,
  ToggleButton,  // a button that stays down until pressed again (詳細設定)
  FolderList,    // the source folders with their check marks
  ChoiceList,    // a drop-down list of entries
};

// A control's rectangle in the client area, in pixels of a 96 DPI screen.
struct DesignedRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const DesignedRect&) const = default;
};

// Which of the model's enabled states a control follows.
enum class EnabledBy { Itself, DestinationFields, SerialFields, Start };

// What a control shows of the form's values: a check box a switch, a field a text, a radio
// button whether a number holds its `value`, a choice list the number of its entry.
struct Binding {
  bool& (*check)(FormValues&) = nullptr;
  std::string& (*text)(FormValues&) = nullptr;
  int& (*number)(FormValues&) = nullptr;
  int value = 0;
  bool folders = false;  // the folder list
  bool Bound() const { return check != nullptr || text != nullptr || number != nullptr || folders; }
};

struct ControlDescription {
  std::string name;  // the control's name in the window code ("Edit2")
  ControlKind kind = ControlKind::Caption;
  std::string in;    // the frame or panel it lies in; empty: the window itself
  std::string caption;
  std::string tip;   // shown while the pointer rests on it; empty: none
  DesignedRect place;
  Binding bound;
  EnabledBy enabledBy = EnabledBy::Itself;
  bool enabled = true;      // at the start, for a control that follows no state
  bool alignRight = false;  // a caption that ends where its field begins
  bool readOnly = false;    // a field filled only by a picker or a drop
  bool holdsPaths = false;  // its texts are folder paths: the file system's bytes
  std::string captionOf;    // the frame whose caption this check box is, standing on its edge
  std::vector<std::string> entries;  // a choice list's, in the order of their numbers

  // Whether Tab stops on it (while it is shown and enabled).
  bool TakesFocus() const;
};

// The main window's controls, in the order described above.
const std::vector<ControlDescription>& MainWindowControls();
// The control of that name; throws std::out_of_range when there is none.
const ControlDescription& MainWindowControl(std::string_view name);
// Whether it lies in the options panel, directly or inside one of the panel's frames.
bool InOptionsPanel(const ControlDescription& control);
// Its place relative to the frame or panel it lies in.
DesignedRect PlaceInContainer(const ControlDescription& control);

// The window: its title, where it opens and its client area, compact and with the options
// panel opened out.
std::string MainWindowTitle();
inline constexpr int kMainWindowLeft = 191;
inline constexpr int kMainWindowTop = 107;
inline constexpr int kMainClientWidth = 444;
inline constexpr int kMainCompactHeight = 274;  // down to the row of 抽出開始
inline constexpr int kMainPanelTop = 276;
inline constexpr int kMainPanelHeight = 168;
inline constexpr int kMainExpandedHeight = kMainPanelTop + kMainPanelHeight + 4;  // down to the panel's last row

// What a control holds, as a window reads it or is to show it: a check mark (a check box,
// a radio button), a text (a field), an entry's number (a choice list) or the folders.
struct ControlValue {
  bool checked = false;
  std::string text;
  int entry = 0;
  std::vector<FolderEntry> folders;
};
// Takes what `control` holds into the values; a radio button that is not checked leaves
// its field as it is.
void TakeControl(const ControlDescription& control, const ControlValue& value, FormValues& values);
// What `control` shows of the values.
ControlValue ShownIn(const ControlDescription& control, const FormValues& values);
// Whether `control` is enabled in these states (for one that follows a state).
bool EnabledFor(const ControlDescription& control, const ControlStates& states);

}  // namespace zelmor
