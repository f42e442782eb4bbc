/*
 * Lets the settings layer read and write a plain FormValues as if it were the window's controls.
 * Check and Field map each control name to a member, the four accessors go through them, and the
 * free functions wrap a FormValues in a FormFields for one call and pass it on.
 */
#include "model/FormValues.h"

#include "settings/SettingsExchange.h"
#include "settings/SettingsFile.h"

namespace zelmor {

// The one place where the settings layer's names of the window's values meet what they are.
bool& FormFields::Check(CheckBox box) const {
  // Returning a reference lets one table serve both IsChecked and SetChecked. A value outside the
  // enum falls through to extract.
  switch (box) {
    case CheckBox::CB1: return values_.extract;
    case CheckBox::CB2: return values_.removeEmptied;
    case CheckBox::CB3: return values_.serialNames;
    case CheckBox::CB4: return values_.from.on;
    case CheckBox::CB5: return values_.to.on;
    case CheckBox::CB6: return values_.confirmFirst;
    case CheckBox::CB7: return values_.verifyCopies;
  }
  return values_.extract;
}

std::string& FormFields::Field(EditField field) const {
  // Numbers and date parts are handed over as text, unchecked here; Edit8 to Edit10 are the start
  // date, Edit11 to Edit13 the end date.
  switch (field) {
    case EditField::Edit2: return values_.destination;
    case EditField::Edit3: return values_.prefix;
    case EditField::Edit4: return values_.filesPerFolder;
    case EditField::Edit5: return values_.digits;
    case EditField::Edit6: return values_.nextSerial;
    case EditField::Edit7: return values_.extensions;
    case EditField::Edit8: return values_.from.year;
    case EditField::Edit9: return values_.from.month;
    case EditField::Edit10: return values_.from.day;
    case EditField::Edit11: return values_.to.year;
    case EditField::Edit12: return values_.to.month;
    case EditField::Edit13: return values_.to.day;
  }
  return values_.destination;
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
  // The cast is needed because FormFields wraps a changeable FormValues. The const on fields rules
  // out SetChecked and SetText, but Check and Field are const and still return changeable
  // references.
  const FormFields fields(const_cast<FormValues&>(values));
  WindowToSettings(fields, settings);
}

RunTexts RunTextsOf(const FormValues& values) {
  const FormFields fields(const_cast<FormValues&>(values));
  return RunTextsFromFields(fields);
}

bool LoadSettings(const std::string& path, Settings& settings, FormValues& values) {
  FormFields fields(values);
  // The cast selects the overload that takes WindowFields, so the call does not come back to this
  // function.
  return LoadSettings(path, settings, static_cast<WindowFields&>(fields));
}

int SaveSettings(const std::string& path, Settings& settings, const FormValues& values, std::string* keptAs) {
  const FormFields fields(const_cast<FormValues&>(values));
  // The result is passed on unchanged; MainModel takes 0 as saved and other values as the error to
  // report.
  return SaveSettings(path, settings, static_cast<const WindowFields&>(fields), keptAs);
}

}  // namespace zelmor
