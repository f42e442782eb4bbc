#pragma once

#include <array>
#include <string>
#include <vector>

#include "settings/WindowFields.h"

namespace zelmor {

inline constexpr const char* kDefaultPrefix = "IMG";
inline constexpr const char* kDefaultExtList = "jpg;jpeg;jpe;png;gif;bmp";

struct FolderEntry {
  std::string text;
  bool checked = false;
  bool operator==(const FolderEntry&) const = default;
};

// The window's fields as plain values, as a new main window holds them before the
// settings are loaded: the default prefix and extension list, mode 0 (move) selected.
class FieldValues final : public WindowFields {
 public:
  FieldValues();
  // The values the fields hold now: the window as it was when a run was asked for.
  static FieldValues Copy(const WindowFields& from);

  bool IsChecked(CheckBox box) const override;
  void SetChecked(CheckBox box, bool checked) override;
  std::string Text(EditField field) const override;
  void SetText(EditField field, const std::string& text) override;
  bool IsModeSelected(int mode) const override;
  void SelectMode(int mode) override;
  bool IsDateSourceSelected(int source) const override;
  void SelectDateSource(int source) override;
  int Chosen(Choice choice) const override;
  void Choose(Choice choice, int entry) override;
  int FolderCount() const override;
  std::string FolderText(int index) const override;
  bool FolderChecked(int index) const override;
  void AppendFolder(const std::string& text, bool checked) override;

  std::vector<FolderEntry>& folders() { return folders_; }
  const std::vector<FolderEntry>& folders() const { return folders_; }

 private:
  std::array<bool, kCheckBoxCount> checks_{};
  std::array<std::string, 12> texts_;
  int mode_ = 0;
  int dateSource_ = 0;
  std::array<int, kChoiceCount> choices_{};
  std::vector<FolderEntry> folders_;
};

}  // namespace zelmor
