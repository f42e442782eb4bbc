/*
 * Describes the main window as one table of controls and carries values between those controls and
 * a FormValues. Describe builds the table, MainWindowControls keeps it, and the lookups by name
 * and by container read it. Each entry may hold a binding to one part of FormValues: ShownIn goes
 * through it to get what a control displays, TakeControl goes through it the other way to store
 * what the user entered. EnabledFor turns the states worked out elsewhere into a yes or no for one
 * control. Places are written in the window's coordinates, also for controls inside a frame, and
 * PlaceInContainer converts them.
 */
#include "model/MainWindowControls.h"

#include <stdexcept>

#include "ZelmorVersion.h"
#include "model/WindowTexts.h"

namespace zelmor {

namespace {

using K = ControlKind;

// The three makers fill one accessor each and leave the others null; TakeControl and ShownIn test
// for null to see what a control is bound to. The accessors are plain function pointers, so a
// lambda passed here must not capture anything.
Binding Check(bool& (*check)(FormValues&)) { return Binding{check, nullptr, nullptr, 0, false}; }
Binding Text(std::string& (*text)(FormValues&)) { return Binding{nullptr, text, nullptr, 0, false}; }
// `value` matters for radio buttons, where several share one number and each stands for one value
// of it. A choice list leaves it at 0 and passes its entry number instead.
Binding Number(int& (*number)(FormValues&), int value = 0) { return Binding{nullptr, nullptr, number, value, false}; }

int& Mode(FormValues& v) { return v.mode; }
int& DateSource(FormValues& v) { return v.dateSource; }

// `in` names the container, empty for the window itself, and must match the name of a frame or
// panel in the table. Without `bound` the control carries no value, as with buttons and captions.
// Fields not set here keep the defaults of their type until a caller changes them.
ControlDescription Control(std::string name, ControlKind kind, std::string in, std::string caption, DesignedRect place,
                           Binding bound = {}) {
  ControlDescription c;
  c.name = std::move(name);
  c.kind = kind;
  c.in = std::move(in);
  c.caption = std::move(caption);
  c.place = place;
  c.bound = bound;
  return c;
}

ControlDescription Tipped(ControlDescription c, std::string tip) {
  c.tip = std::move(tip);
  return c;
}

// Once a control follows one of the shared states, EnabledFor no longer looks at its own `enabled`
// flag.
ControlDescription Following(ControlDescription c, EnabledBy by) {
  c.enabledBy = by;
  return c;
}

// Must not call MainWindowControls or MainWindowControl: it runs while their static table is being
// initialized, and re-entering that initialization is undefined. Names have to be unique, since a
// lookup returns the first match.
std::vector<ControlDescription> Describe() {
  // The argument only decides `shown`, which is not used here; the two enabled flags come out the
  // same for true and false.
  const OptionsPanelStates panel = OptionsPanelFor(false);
  std::vector<ControlDescription> all;
  // The controls that take the focus, in the keyboard order: the start and quit buttons
  // first, then the groups from the top down, the left column before the right.
  all.push_back(Following(Control("BtExec", K::Button, {}, "抽出開始", {304, 244, 64, 25}), EnabledBy::Start));
  all.push_back(Control("BtEnd", K::Button, {}, "終了", {372, 244, 64, 25}));

  // Lies in the window, not in GB2, but at the same height as that frame's top edge (both at y 8),
  // where it takes the place of the caption GB2 is left without. CB3 and GB3 are paired the same
  // way at y 84.
  ControlDescription cb1 = Control("CB1", K::CheckBox, {}, "ファイルを抽出する", {14, 8, 132, 17},
                                   Check([](FormValues& v) -> bool& { return v.extract; }));
  cb1.captionOf = "GB2";
  all.push_back(cb1);
  ControlDescription edit2 = Control("Edit2", K::Field, "GB2", {}, {54, 28, 120, 20},
                                     Text([](FormValues& v) -> std::string& { return v.destination; }));
  // The user cannot type here, so the destination changes through the folder picker, a drop or
  // loaded settings.
  edit2.readOnly = true;
  edit2.holdsPaths = true;
  all.push_back(Following(edit2, EnabledBy::DestinationFields));
  all.push_back(Following(Control("Button4", K::Button, "GB2", "参照", {178, 28, 36, 20}), EnabledBy::DestinationFields));
  all.push_back(Following(Control("Edit4", K::Field, "GB2", {}, {126, 52, 41, 20},
                                  Text([](FormValues& v) -> std::string& { return v.filesPerFolder; })),
                          EnabledBy::DestinationFields));

  ControlDescription cb3 = Control("CB3", K::CheckBox, {}, "ファイル名を連番化する", {14, 84, 156, 17},
                                   Check([](FormValues& v) -> bool& { return v.serialNames; }));
  cb3.captionOf = "GB3";
  all.push_back(cb3);
  all.push_back(Following(Control("Edit3", K::Field, "GB3", {}, {78, 100, 48, 20},
                                  Text([](FormValues& v) -> std::string& { return v.prefix; })),
                          EnabledBy::SerialFields));
  all.push_back(Following(Control("Edit5", K::Field, "GB3", {}, {66, 124, 29, 20},
                                  Text([](FormValues& v) -> std::string& { return v.digits; })),
                          EnabledBy::SerialFields));
  all.push_back(Following(Control("Edit6", K::Field, "GB3", {}, {150, 124, 57, 20},
                                  Text([](FormValues& v) -> std::string& { return v.nextSerial; })),
                          EnabledBy::SerialFields));

  // The date rows sit clear of the title of their frame.
  all.push_back(Control("CB4", K::CheckBox, "GB4", {}, {18, 176, 17, 17}, Check([](FormValues& v) -> bool& { return v.from.on; })));
  // The parts of both dates are carried as the texts typed; nothing here checks that they are
  // numbers or form a real date.
  all.push_back(Control("Edit8", K::Field, "GB4", {}, {46, 176, 40, 20}, Text([](FormValues& v) -> std::string& { return v.from.year; })));
  all.push_back(Control("Edit9", K::Field, "GB4", {}, {106, 176, 24, 20}, Text([](FormValues& v) -> std::string& { return v.from.month; })));
  all.push_back(Control("Edit10", K::Field, "GB4", {}, {150, 176, 24, 20}, Text([](FormValues& v) -> std::string& { return v.from.day; })));
  all.push_back(Control("CB5", K::CheckBox, "GB4", {}, {18, 200, 17, 17}, Check([](FormValues& v) -> bool& { return v.to.on; })));
  all.push_back(Control("Edit11", K::Field, "GB4", {}, {46, 200, 40, 20}, Text([](FormValues& v) -> std::string& { return v.to.year; })));
  all.push_back(Control("Edit12", K::Field, "GB4", {}, {110, 200, 24, 20}, Text([](FormValues& v) -> std::string& { return v.to.month; })));
  all.push_back(Control("Edit13", K::Field, "GB4", {}, {150, 200, 24, 20}, Text([](FormValues& v) -> std::string& { return v.to.day; })));

  all.push_back(Control("Edit7", K::Field, {}, {}, {6, 248, 216, 20}, Text([](FormValues& v) -> std::string& { return v.extensions; })));

  ControlDescription lb1 = Control("LB1", K::FolderList, "GB1", {}, {236, 24, 192, 132});
  // The folder list has no accessor: this flag makes TakeControl and ShownIn copy the whole list
  // of folders.
  lb1.bound.folders = true;
  lb1.holdsPaths = true;
  all.push_back(lb1);
  all.push_back(Control("BtAdd", K::Button, "GB1", "追加", {238, 160, 36, 20}));
  all.push_back(Control("BtDel", K::Button, "GB1", "削除", {278, 160, 36, 20}));
  all.push_back(Control("BtUp", K::Button, "GB1", "↑上", {349, 160, 36, 20}));
  all.push_back(Control("BtDown", K::Button, "GB1", "↓下", {389, 160, 36, 20}));

  all.push_back(Control("CB2", K::CheckBox, {}, "空になったフォルダを削除する", {244, 192, 190, 17},
                        Check([](FormValues& v) -> bool& { return v.removeEmptied; })));
  // The stored numbers do not follow the order on screen: from left to right the buttons stand for
  // 1, 0 and 2. Moving a button must not change its number.
  all.push_back(Control("RB1", K::RadioButton, "GB6", "抽出", {240, 218, 52, 17}, Number(Mode, 1)));
  all.push_back(Control("RB0", K::RadioButton, "GB6", "移動", {292, 218, 52, 17}, Number(Mode, 0)));
  all.push_back(Control("RB2", K::RadioButton, "GB6", "複製+削除", {348, 218, 84, 17}, Number(Mode, 2)));
  // After the mode buttons, before the panel it opens.
  all.push_back(Control("BtOption", K::ToggleButton, {}, "詳細設定", {232, 244, 64, 25}));

  // The options panel, below the compact window.
  all.push_back(Tipped(Control("RB3", K::RadioButton, "GB7", "作成日時", {26, 358, 80, 17}, Number(DateSource, 0)),
                       "ファイルがこのディスクに作られた日時で選びます"));
  ControlDescription rb4 = Control("RB4", K::RadioButton, "GB7", "撮影日時", {114, 358, 80, 17}, Number(DateSource, 1));
  // Where capture dates cannot be read, the button stays visible but disabled, and its tip says
  // why.
  rb4.enabled = panel.captureDateEnabled;
  rb4.tip = panel.captureDateEnabled ? "写真や動画に記録された撮影日時で選びます。記録のないファイルは作成日時と更新日時の早いほうで選びます"
                                     : "このプログラムは撮影日時を読めません";
  all.push_back(rb4);
  all.push_back(Tipped(Control("CB6", K::CheckBox, "Panel1", "実行前に確認する", {222, 284, 200, 17},
                               Check([](FormValues& v) -> bool& { return v.confirmFirst; })),
                       "抽出開始を押すと、まず何が行われるかを一覧にして確認を求めます"));
  all.push_back(Tipped(Control("CB7", K::CheckBox, "Panel1", "コピーを照合する", {222, 306, 200, 17},
                               Check([](FormValues& v) -> bool& { return v.verifyCopies; })),
                       "コピーをディスクから読み直して元のファイルと比べ、一致したものだけを完了とします"));
  all.push_back(Control("BtUndoLast", K::Button, "Panel1", "直前の抽出を元に戻す", {222, 340, 150, 25}));
  // Kept from the original window, without effect.
  ControlDescription edit1 = Control("Edit1", K::Field, "GB5", {}, {22, 300, 177, 20});
  // Takes the same flag as its frame GB5 further down, so that both are disabled together.
  edit1.enabled = panel.deleteAlsoEnabled;
  all.push_back(edit1);
  // Below both columns: the order of serials and the folders of the destination.
  ControlDescription order = Tipped(
      Control("ComboBox1", K::ChoiceList, "Panel1", {}, {82, 392, 125, 20},
              Number([](FormValues& v) -> int& { return v.serialOrder; })),
      "撮影順: 撮影日時（なければ作成日時と更新日時の早いほう）の順に連番を付けます。複数のフォルダにまたがっても日時の順になります");
  // The chosen entry's number goes into `serialOrder` unchanged, so the order of these texts fixes
  // what each stored number means. The same holds for `folderLayout` below.
  order.entries = ChoiceEntryTexts(Choice::SerialOrder);
  all.push_back(order);
  ControlDescription layout = Tipped(
      Control("ComboBox2", K::ChoiceList, "Panel1", {}, {300, 392, 130, 20},
              Number([](FormValues& v) -> int& { return v.folderLayout; })),
      "日付のフォルダ（撮影日時、なければ作成日時と更新日時の早いほう）に分けて抽出します。フォルダ分割の件数は各日付フォルダの中で数えます");
  layout.entries = ChoiceEntryTexts(Choice::FolderLayout);
  all.push_back(layout);
  all.push_back(Tipped(Control("CB8", K::CheckBox, "Panel1", KeepCompanionsCaption(), {14, 418, 200, 17},
                               Check([](FormValues& v) -> bool& { return v.keepCompanions; })),
                       KeepCompanionsTip()));
  all.push_back(Tipped(Control("CB9", K::CheckBox, "Panel1", "抽出先と同じ写真は除く", {222, 418, 200, 17},
                               Check([](FormValues& v) -> bool& { return v.skipIdentical; })),
                       "抽出先のフォルダ（サブフォルダを含む）に中身がまったく同じファイルがあれば、元の場所に残して抽出しません"));

  // The captions, each ending short of its field.
  all.push_back(Control("Label1", K::Caption, "GB2", "抽出先", {10, 32, 42, 12}));
  ControlDescription label3 = Control("Label3", K::Caption, "GB2", "フォルダ分割", {40, 56, 82, 12});
  // Keeps the text next to its field whatever its width: the label ends at 40 + 82 = 122 and Edit4
  // begins at 126.
  label3.alignRight = true;
  all.push_back(label3);
  all.push_back(Control("Label2", K::Caption, "GB3", "接頭語", {38, 104, 38, 12}));
  all.push_back(Control("Label4", K::Caption, "GB3", "桁数", {38, 128, 26, 12}));
  all.push_back(Control("Label5", K::Caption, "GB3", "初期値", {110, 128, 38, 12}));
  all.push_back(Control("Label6", K::Caption, "GB4", "年", {90, 180, 14, 12}));
  all.push_back(Control("Label7", K::Caption, "GB4", "月", {134, 180, 14, 12}));
  all.push_back(Control("Label9", K::Caption, "GB4", "日から", {178, 180, 40, 12}));
  all.push_back(Control("Label10", K::Caption, "GB4", "年", {90, 204, 14, 12}));
  all.push_back(Control("Label11", K::Caption, "GB4", "月", {136, 204, 14, 12}));
  all.push_back(Control("Label12", K::Caption, "GB4", "日まで", {178, 204, 40, 12}));
  all.push_back(Control("Label8", K::Caption, {}, "抽出対象ファイルの拡張子", {8, 232, 160, 12}));
  all.push_back(Control("Label13", K::Caption, "Panel1", ChoiceCaption(Choice::SerialOrder), {14, 396, 66, 12}));
  all.push_back(Control("Label14", K::Caption, "Panel1", ChoiceCaption(Choice::FolderLayout), {222, 396, 76, 12}));

  // The frames and the panel, a container before what lies in it.
  all.push_back(Control("GB2", K::Frame, {}, {}, {6, 8, 216, 73}));
  all.push_back(Control("GB3", K::Frame, {}, {}, {6, 84, 216, 69}));
  all.push_back(Control("GB4", K::Frame, {}, "抽出条件の設定", {6, 156, 216, 69}));
  all.push_back(Control("GB1", K::Frame, {}, "検索対象フォルダ", {228, 8, 208, 180}));
  all.push_back(Control("GB6", K::Frame, {}, {}, {228, 208, 208, 32}));
  // Has to come before GB5 and GB7, which lie in it. The focusable controls stand earlier in the
  // table than their containers, so a container can be looked up by name only once the table is
  // complete.
  all.push_back(Control("Panel1", K::Panel, {}, {}, {6, kMainPanelTop, 432, kMainPanelHeight}));
  ControlDescription gb5 = Control("GB5", K::Frame, "Panel1", "ついでに削除", {14, 284, 193, 49});
  gb5.enabled = panel.deleteAlsoEnabled;
  all.push_back(gb5);
  all.push_back(Control("GB7", K::Frame, "Panel1", "抽出条件の日付", {14, 340, 193, 44}));
  return all;
}

}  // namespace

// Depends on the kind alone: a disabled control such as Edit1 still counts.
bool ControlDescription::TakesFocus() const {
  return kind != ControlKind::Frame && kind != ControlKind::Panel && kind != ControlKind::Caption;
}

// Built at the first call and constant afterwards, so references and pointers to its entries stay
// valid until the program ends.
const std::vector<ControlDescription>& MainWindowControls() {
  static const std::vector<ControlDescription> all = Describe();
  return all;
}

const ControlDescription& MainWindowControl(std::string_view name) {
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.name == name) return c;
  }
  // A misspelled name, also one in the `in` of an entry, ends here as an exception instead of a
  // control silently left out.
  throw std::out_of_range("the main window has no control " + std::string(name));
}

// Climbs from container to container, so nesting counts: RB3 lies in GB7, GB7 in Panel1, hence
// true. Panel1 itself gives false, because its own `in` is empty. The climb ends only because no
// container lies, directly or indirectly, in itself.
bool InOptionsPanel(const ControlDescription& control) {
  for (const ControlDescription* c = &control; !c->in.empty(); c = &MainWindowControl(c->in)) {
    if (c->in == "Panel1") return true;
  }
  return false;
}

DesignedRect PlaceInContainer(const ControlDescription& control) {
  DesignedRect place = control.place;
  if (!control.in.empty()) {
    // Subtracting the direct container is enough, as its place is in window coordinates too. RB3
    // at (26, 358) in GB7 at (14, 340) comes to (12, 18), although GB7 itself lies in Panel1.
    // Width and height stay as they are.
    const DesignedRect& outer = MainWindowControl(control.in).place;
    place.x -= outer.x;
    place.y -= outer.y;
  }
  return place;
}

std::string MainWindowTitle() { return std::string("ファイルの抽出・連番化 Ver.") + kZelmorVersion; }

// Changes only what the control is bound to, so calling it for each control in turn gathers the
// whole form; an unbound control changes nothing.
void TakeControl(const ControlDescription& control, const ControlValue& value, FormValues& values) {
  const Binding& b = control.bound;
  if (b.check != nullptr) b.check(values) = value.checked;
  if (b.text != nullptr) b.text(values) = value.text;
  if (b.number != nullptr) {
    if (control.kind == ControlKind::RadioButton) {
      // An unchecked button must not write, or it would overwrite the choice of its group. With
      // RB0 checked, RB1 and RB2 leave `mode` alone and RB0 sets it to 0, in whatever order they
      // are read. With none checked, the earlier number stays.
      if (value.checked) b.number(values) = b.value;
    } else {
      b.number(values) = value.entry;
    }
  }
  if (b.folders) values.folders = value.folders;
}

ControlValue ShownIn(const ControlDescription& control, const FormValues& values) {
  const Binding& b = control.bound;
  // Read only: the accessors take the values as they are.
  FormValues& v = const_cast<FormValues&>(values);
  ControlValue shown;
  if (b.check != nullptr) shown.checked = b.check(v);
  if (b.text != nullptr) shown.text = b.text(v);
  if (b.number != nullptr) {
    // Serves radio buttons and choice lists alike: with `mode` 2 only RB2 comes out checked, while
    // a choice list goes by `entry`. Its `checked` is then merely a comparison with 0 and means
    // nothing.
    shown.checked = b.number(v) == b.value;
    shown.entry = b.number(v);
  }
  if (b.folders) shown.folders = values.folders;
  return shown;
}

bool EnabledFor(const ControlDescription& control, const ControlStates& states) {
  switch (control.enabledBy) {
    // The control's fixed flag, set when the table was built; the states passed in do not affect
    // it.
    case EnabledBy::Itself: return control.enabled;
    case EnabledBy::DestinationFields: return states.destinationFields;
    case EnabledBy::SerialFields: return states.serialFields;
    case EnabledBy::Start: return states.start;
  }
  // Reached only by a value that is none of the cases above; the control's own flag then decides.
  return control.enabled;
}

}  // namespace zelmor
