/*
 * Carries values between the window's controls and the Settings record in both directions, and
 * collects the texts a run needs. Check boxes become 0 or 1, number fields go through
 * NumberFromText, and the three fields of a date are packed into one number. The two directions
 * must stay in step: a setting handled in only one of them would be lost between loading and
 * saving. The prefix, extension list and destination have no place in the record and travel in
 * RunTexts.
 */
#include "settings/SettingsExchange.h"

#include <string>

namespace zelmor {

namespace {

std::int32_t Number(const WindowFields& fields, EditField field) {
  return NumberFromText(fields.Text(field));
}

// The parts are written as plain decimals without leading zeros, so a month of 3 appears as "3".
void ShowDate(std::int32_t packed, WindowFields& fields, EditField year, EditField month,
              EditField day) {
  const PackedDateParts parts = UnpackDate(packed);
  fields.SetText(year, std::to_string(parts.year));
  fields.SetText(month, std::to_string(parts.month));
  fields.SetText(day, std::to_string(parts.day));
}

}  // namespace

void WindowToSettings(const WindowFields& fields, Settings& s) {
  s.MoveFile = fields.IsChecked(CheckBox::Extract) ? 1 : 0;
  s.Partition = Number(fields, EditField::FilesPerFolder);
  s.Numbering = fields.IsChecked(CheckBox::SerialNames) ? 1 : 0;
  s.order = Number(fields, EditField::Digits);
  s.nInit = Number(fields, EditField::NextSerial);
  s.swDate0 = fields.IsChecked(CheckBox::FromDate) ? 1 : 0;
  s.Date0 = PackDate(Number(fields, EditField::FromYear), Number(fields, EditField::FromMonth),
                     Number(fields, EditField::FromDay));
  s.swDate1 = fields.IsChecked(CheckBox::ToDate) ? 1 : 0;
  s.Date1 = PackDate(Number(fields, EditField::ToYear), Number(fields, EditField::ToMonth),
                     Number(fields, EditField::ToDay));
  s.DelFolder = fields.IsChecked(CheckBox::RemoveEmptied) ? 1 : 0;
  // Mode 0 is what remains when neither 1 nor 2 is selected; if both reported selected, 2 would
  // win because it is tested last.
  s.ExtMode = 0;
  if (fields.IsModeSelected(1)) s.ExtMode = 1;
  if (fields.IsModeSelected(2)) s.ExtMode = 2;
  s.ConfirmRun = fields.IsChecked(CheckBox::ConfirmFirst) ? 1 : 0;
  s.VerifyCopy = fields.IsChecked(CheckBox::VerifyCopies) ? 1 : 0;
  s.DateSource = fields.IsDateSourceSelected(1) ? 1 : 0;
  s.SerialOrder = fields.Chosen(Choice::SerialOrder);
  s.FolderLayout = fields.Chosen(Choice::FolderLayout);
  s.KeepCompanions = fields.IsChecked(CheckBox::KeepCompanions) ? 1 : 0;
  s.SkipIdentical = fields.IsChecked(CheckBox::SkipIdentical) ? 1 : 0;
}

void SettingsToWindow(const Settings& s, WindowFields& fields) {
  // Any nonzero flag checks its box, and WindowToSettings stores a checked box as 1, so a 5 in the
  // record becomes 1 after a round trip.
  fields.SetChecked(CheckBox::Extract, s.MoveFile != 0);
  fields.SetText(EditField::FilesPerFolder, std::to_string(s.Partition));
  fields.SetChecked(CheckBox::SerialNames, s.Numbering != 0);
  fields.SetText(EditField::Digits, std::to_string(s.order));
  fields.SetText(EditField::NextSerial, std::to_string(s.nInit));
  fields.SetChecked(CheckBox::FromDate, s.swDate0 != 0);
  ShowDate(s.Date0, fields, EditField::FromYear, EditField::FromMonth, EditField::FromDay);
  fields.SetChecked(CheckBox::ToDate, s.swDate1 != 0);
  ShowDate(s.Date1, fields, EditField::ToYear, EditField::ToMonth, EditField::ToDay);
  fields.SetChecked(CheckBox::RemoveEmptied, s.DelFolder != 0);
  // A hand-edited file may hold any mode number; the window can only show the three.
  fields.SelectMode(s.ExtMode >= 0 && s.ExtMode < kModeCount ? s.ExtMode : 0);
  fields.SetChecked(CheckBox::ConfirmFirst, s.ConfirmRun != 0);
  fields.SetChecked(CheckBox::VerifyCopies, s.VerifyCopy != 0);
  // The number shown is the one WindowToSettings takes back, so an out-of-range value in the
  // record is replaced by 0 at the next save.
  fields.SelectDateSource(s.DateSource >= 0 && s.DateSource < kDateSourceCount ? s.DateSource : 0);
  // Likewise an order or a layout the lists do not hold shows their first entry.
  const auto shown = [](Choice choice, std::int32_t value) { return value >= 0 && value < ChoiceEntries(choice) ? value : 0; };
  // The bound is each list's own entry count: for a list of three entries 2 is kept, while 3 and
  // -1 both select entry 0.
  fields.Choose(Choice::SerialOrder, shown(Choice::SerialOrder, s.SerialOrder));
  fields.Choose(Choice::FolderLayout, shown(Choice::FolderLayout, s.FolderLayout));
  fields.SetChecked(CheckBox::KeepCompanions, s.KeepCompanions != 0);
  fields.SetChecked(CheckBox::SkipIdentical, s.SkipIdentical != 0);
}

RunTexts RunTextsFromFields(const WindowFields& fields) {
  RunTexts t;
  t.prefix = fields.Text(EditField::Prefix);
  t.destination = fields.Text(EditField::Destination);
  t.extList = fields.Text(EditField::Extensions);
  // The dates go along as typed, beside the packed numbers WindowToSettings makes from the same
  // fields. Both keep the order year, month, day.
  t.from = {fields.Text(EditField::FromYear), fields.Text(EditField::FromMonth), fields.Text(EditField::FromDay)};
  t.to = {fields.Text(EditField::ToYear), fields.Text(EditField::ToMonth), fields.Text(EditField::ToDay)};
  return t;
}

}  // namespace zelmor
