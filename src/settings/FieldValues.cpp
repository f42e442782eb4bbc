/*
 * Keeps a window's fields in plain arrays, each slot indexed by its enum value, so that code
 * written against WindowFields also works on stored values. The setters and getters touch nothing
 * but these members. Copy reads any other WindowFields through the same interface and yields an
 * object that no longer depends on its source.
 */
#include "settings/FieldValues.h"

namespace zelmor {

FieldValues::FieldValues() {
  texts_[static_cast<std::size_t>(EditField::Prefix)] = kDefaultPrefix;
  texts_[static_cast<std::size_t>(EditField::Extensions)] = kDefaultExtList;
}

FieldValues FieldValues::Copy(const WindowFields& from) {
  FieldValues copy;
  // Every slot is overwritten, so the constructor's defaults do not show through: an empty prefix
  // in the source stays empty in the copy.
  for (std::size_t i = 0; i < copy.checks_.size(); ++i) copy.checks_[i] = from.IsChecked(static_cast<CheckBox>(i));
  for (std::size_t i = 0; i < copy.texts_.size(); ++i) copy.texts_[i] = from.Text(static_cast<EditField>(i));
  // The interface only tells whether a given mode is selected, so each number is asked in turn.
  // With no yes the initial 0 stays; with several the highest wins.
  for (int mode = 0; mode < kModeCount; ++mode) {
    if (from.IsModeSelected(mode)) copy.mode_ = mode;
  }
  for (int source = 0; source < kDateSourceCount; ++source) {
    if (from.IsDateSourceSelected(source)) copy.dateSource_ = source;
  }
  for (std::size_t i = 0; i < copy.choices_.size(); ++i) copy.choices_[i] = from.Chosen(static_cast<Choice>(i));
  for (int i = 0; i < from.FolderCount(); ++i) copy.AppendFolder(from.FolderText(i), from.FolderChecked(i));
  return copy;
}

bool FieldValues::IsChecked(CheckBox box) const { return checks_[static_cast<std::size_t>(box)]; }
void FieldValues::SetChecked(CheckBox box, bool checked) { checks_[static_cast<std::size_t>(box)] = checked; }
std::string FieldValues::Text(EditField field) const { return texts_[static_cast<std::size_t>(field)]; }
void FieldValues::SetText(EditField field, const std::string& text) {
  texts_[static_cast<std::size_t>(field)] = text;
}
bool FieldValues::IsModeSelected(int mode) const { return mode_ == mode; }
void FieldValues::SelectMode(int mode) { mode_ = mode; }
bool FieldValues::IsDateSourceSelected(int source) const { return dateSource_ == source; }
void FieldValues::SelectDateSource(int source) { dateSource_ = source; }
int FieldValues::Chosen(Choice choice) const { return choices_[static_cast<std::size_t>(choice)]; }
void FieldValues::Choose(Choice choice, int entry) { choices_[static_cast<std::size_t>(choice)] = entry; }

int FieldValues::FolderCount() const { return static_cast<int>(folders_.size()); }
std::string FieldValues::FolderText(int index) const {
  // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and
  // throws too.
  return folders_.at(static_cast<std::size_t>(index)).text;
}
bool FieldValues::FolderChecked(int index) const {
  return folders_.at(static_cast<std::size_t>(index)).checked;
}
void FieldValues::AppendFolder(const std::string& text, bool checked) {
  folders_.push_back(FolderEntry{text, checked});
}

}  // namespace zelmor
