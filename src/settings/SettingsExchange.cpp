#include "settings/SettingsExchange.h"

#include <string>

namespace zelmor {

namespace {

std::int32_t Number(const WindowFields& fields, EditField field) {
  return NumberFromText(fields.Text(field));
}

void ShowDate(std::int32_t packed, WindowFields& fields, EditField year, EditField month,
              EditField day) {
  const PackedDateParts parts = UnpackDate(packed);
  fields.SetText(year, std::to_string(parts.year));
  fields.SetText(month, std::to_string(parts.month));
  fields.SetText(day, std::to_string(parts.day));
}

}  // namespace

void WindowToSettings(const WindowFields& fields, Settings& s) {
  s.MoveFile = fields.IsChecked(CheckBox::CB1) ? 1 : 0;
  s.Partition = Number(fields, EditField::Edit4);
  s.Numbering = fields.IsChecked(CheckBox::CB3) ? 1 : 0;
  s.order = Number(fields, EditField::Edit5);
  s.nInit = Number(fields, EditField::Edit6);
  s.swDate0 = fields.IsChecked(CheckBox::CB4) ? 1 : 0;
  s.Date0 = PackDate(Number(fields, EditField::Edit8), Number(fields, EditField::Edit9),
                     Number(fields, EditField::Edit10));
  s.swDate1 = fields.IsChecked(CheckBox::CB5) ? 1 : 0;
  s.Date1 = PackDate(Number(fields, EditField::Edit11), Number(fields, EditField::Edit12),
                     Number(fields, EditField::Edit13));
  s.DelFolder = fields.IsChecked(CheckBox::CB2) ? 1 : 0;
  s.ExtMode = 0;
  if (fields.IsModeSelected(1)) s.ExtMode = 1;
  if (fields.IsModeSelected(2)) s.ExtMode = 2;
  s.ConfirmRun = fields.IsChecked(CheckBox::CB6) ? 1 : 0;
  s.VerifyCopy = fields.IsChecked(CheckBox::CB7) ? 1 : 0;
  s.DateSource = fields.IsDateSourceSelected(1) ? 1 : 0;
}

void SettingsToWindow(const Settings& s, WindowFields& fields) {
  fields.SetChecked(CheckBox::CB1, s.MoveFile != 0);
  fields.SetText(EditField::Edit4, std::to_string(s.Partition));
  fields.SetChecked(CheckBox::CB3, s.Numbering != 0);
  fields.SetText(EditField::Edit5, std::to_string(s.order));
  fields.SetText(EditField::Edit6, std::to_string(s.nInit));
  fields.SetChecked(CheckBox::CB4, s.swDate0 != 0);
  ShowDate(s.Date0, fields, EditField::Edit8, EditField::Edit9, EditField::Edit10);
  fields.SetChecked(CheckBox::CB5, s.swDate1 != 0);
  ShowDate(s.Date1, fields, EditField::Edit11, EditField::Edit12, EditField::Edit13);
  fields.SetChecked(CheckBox::CB2, s.DelFolder != 0);
  // A hand-edited file may hold any mode number; the window can only show the three.
  fields.SelectMode(s.ExtMode >= 0 && s.ExtMode < kModeCount ? s.ExtMode : 0);
  fields.SetChecked(CheckBox::CB6, s.ConfirmRun != 0);
  fields.SetChecked(CheckBox::CB7, s.VerifyCopy != 0);
  fields.SelectDateSource(s.DateSource >= 0 && s.DateSource < kDateSourceCount ? s.DateSource : 0);
}

RunTexts RunTextsFromFields(const WindowFields& fields) {
  RunTexts t;
  t.prefix = fields.Text(EditField::Edit3);
  t.destination = fields.Text(EditField::Edit2);
  t.extList = fields.Text(EditField::Edit7);
  t.from = {fields.Text(EditField::Edit8), fields.Text(EditField::Edit9), fields.Text(EditField::Edit10)};
  t.to = {fields.Text(EditField::Edit11), fields.Text(EditField::Edit12), fields.Text(EditField::Edit13)};
  return t;
}

}  // namespace zelmor
