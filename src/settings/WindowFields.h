#pragma once

#include <cstddef>
#include <string>

namespace zelmor {

enum class CheckBox { CB1, CB2, CB3, CB4, CB5, CB6, CB7 };
inline constexpr std::size_t kCheckBoxCount = 7;
enum class EditField { Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Edit13 };

inline constexpr int kModeCount = 3;  // ModeButtons: 0 RB0 move, 1 RB1 copy, 2 RB2 copy then delete
inline constexpr int kDateSourceCount = 2;  // 0 RB3 creation time, 1 RB4 capture date

// The values of the main window's controls that settings and runs read and write: the
// check boxes, the edit fields, the selected mode button and the folder list. The window
// implements it on its controls; the command line and the tests on plain values.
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

  virtual int FolderCount() const = 0;
  virtual std::string FolderText(int index) const = 0;
  virtual bool FolderChecked(int index) const = 0;
  virtual void AppendFolder(const std::string& text, bool checked) = 0;
};

}  // namespace zelmor
