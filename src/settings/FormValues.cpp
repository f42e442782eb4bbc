/*
 * Lets the settings layer, which asks for values by enumerator, work on a plain FormValues.
 * Private lookups turn an enumerator into a reference to its member, and the getters and setters
 * read or write through that reference. The free functions wrap the caller's values in a
 * FormFields for the length of one call and hand it on, so whatever is written lands in the
 * caller's object directly.
 */
#include "settings/FormValues.h"

#include "settings/SettingsExchange.h"
#include "settings/SettingsFile.h"

namespace zelmor {

// The one place where the settings layer's names of the window's values meet what they are.
bool& FormFields::Check(CheckBox box) const {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // enumerator added without a case.
  switch (box) {
    case CheckBox::Extract: return values_.extract;
    case CheckBox::RemoveEmptied: return values_.removeEmptied;
    case CheckBox::SerialNames: return values_.serialNames;
    case CheckBox::FromDate: return values_.from.on;
    case CheckBox::ToDate: return values_.to.on;
    case CheckBox::ConfirmFirst: return values_.confirmFirst;
    case CheckBox::VerifyCopies: return values_.verifyCopies;
    case CheckBox::KeepCompanions: return values_.keepCompanions;
    case CheckBox::SkipIdentical: return values_.skipIdentical;
  }
  return values_.extract;
}

std::string& FormFields::Field(EditField field) const {
  switch (field) {
    case EditField::Destination: return values_.destination;
    case EditField::Prefix: return values_.prefix;
    case EditField::FilesPerFolder: return values_.filesPerFolder;
    case EditField::Digits: return values_.digits;
    case EditField::NextSerial: return values_.nextSerial;
    case EditField::Extensions: return values_.extensions;
    case EditField::FromYear: return values_.from.year;
    case EditField::FromMonth: return values_.from.month;
    case EditField::FromDay: return values_.from.day;
    case EditField::ToYear: return values_.to.year;
    case EditField::ToMonth: return values_.to.month;
    case EditField::ToDay: return values_.to.day;
  }
  return values_.destination;
}

int& FormFields::Picked(Choice choice) const {
  // Every choice other than SerialOrder lands on folderLayout, so a further enumerator needs a
  // branch of its own here.
  return choice == Choice::SerialOrder ? values_.serialOrder : values_.folderLayout;
}

bool FormFields::IsChecked(CheckBox box) const { return Check(box); }
void FormFields::SetChecked(CheckBox box, bool checked) { Check(box) = checked; }
std::string FormFields::Text(EditField field) const { return Field(field); }
void FormFields::SetText(EditField field, const std::string& text) { Field(field) = text; }

void ShowSettings(const Settings& settings, FormValues& values) {
  FormFields fields(values);
  SettingsToWindow(settings, fields);
}

// Below, values given as const are read only through a const WindowFields, never changed.

void TakeSettings(const FormValues& values, Settings& settings) {
  // The cast is needed because the constructor takes a non-const reference; nothing is copied, as
  // fields refers to the caller's values.
  const FormFields fields(const_cast<FormValues&>(values));
  WindowToSettings(fields, settings);
}

RunTexts RunTextsOf(const FormValues& values) {
  const FormFields fields(const_cast<FormValues&>(values));
  return RunTextsFromFields(fields);
}

bool LoadSettings(const std::string& path, Settings& settings, FormValues& values) {
  FormFields fields(values);
  // The cast selects the overload taking WindowFields, so this call does not come back to this
  // function.
  return LoadSettings(path, settings, static_cast<WindowFields&>(fields));
}

int SaveSettings(const std::string& path, Settings& settings, const FormValues& values, std::string* keptAs) {
  const FormFields fields(const_cast<FormValues&>(values));
  // Again the WindowFields overload; keptAs is passed on as given and is null when the caller left
  // it out.
  return SaveSettings(path, settings, static_cast<const WindowFields&>(fields), keptAs);
}

}  // namespace zelmor
