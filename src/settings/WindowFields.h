#pragma once

#include <cstddef>
#include <string>

namespace zelmor {

// The switches of a run, by what they switch on.
enum class CheckBox {
  Extract,
  RemoveEmptied,
  SerialNames,
  FromDate,
  ToDate,
  ConfirmFirst,
  VerifyCopies,
  KeepCompanions,
  SkipIdentical,
};
// The last switch above decides the count.
inline constexpr std::size_t kCheckBoxCount = static_cast<std::size_t>(CheckBox::SkipIdentical) + 1;
// The texts of a run, by what they hold.
enum class EditField {
  Destination,
  Prefix,
  FilesPerFolder,
  Digits,
  NextSerial,
  Extensions,
  FromYear,
  FromMonth,
  FromDay,
  ToYear,
  ToMonth,
  ToDay,
};

inline constexpr int kModeCount = 3;  // 0 move, 1 copy, 2 copy then delete
inline constexpr int kDateSourceCount = 2;  // 0 creation time, 1 capture date

// The options picked from a list of entries.
enum class Choice {
  SerialOrder,   // 0 walk order, 1 capture order
  FolderLayout,  // 0 numbered, 1 year/month, 2 year/month/day, 3 year-month-day
};
inline constexpr int kChoiceCount = 2;
// How many entries the list of a choice has.
constexpr int ChoiceEntries(Choice choice) { return choice == Choice::SerialOrder ? 2 : 4; }

// The values of the main window's controls that settings and runs read and write: the
// check boxes, the edit fields, the selected mode button and the folder list. FormFields
// implements it on the form's values (FormValues), which the windows and the command line
// hold.
class WindowFields {
 public:
  virtual ~WindowFields() = default;

  virtual bool IsChecked(CheckBox box) const = 0;
  virtual void SetChecked(CheckBox box, bool checked) = 0;
  virtual std::string Text(EditField field) const = 0;
  virtual void SetText(EditField field, const std::string& text) = 0;
  // mode is an index into ModeButtons, 0 to kModeCount - 1.
  virtual bool IsModeSelected(int mode) const = 0;
  virtual void SelectMode(int mode) = 0;
  // source is 0 (creation time) or 1 (capture date).
  virtual bool IsDateSourceSelected(int source) const = 0;
  virtual void SelectDateSource(int source) = 0;
  // The entry of a choice's list that is picked, 0 to ChoiceEntries - 1.
  virtual int Chosen(Choice choice) const = 0;
  virtual void Choose(Choice choice, int entry) = 0;

  virtual int FolderCount() const = 0;
  virtual std::string FolderText(int index) const = 0;
  virtual bool FolderChecked(int index) const = 0;
  virtual void AppendFolder(const std::string& text, bool checked) = 0;
};

}  // namespace zelmor
