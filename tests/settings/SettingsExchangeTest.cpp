/*
 * Checks the two-way copy between the Settings record and the window's fields. SettingsToWindow
 * fills a FormFields from a record, and WindowToSettings reads it back into a record. Values the
 * window cannot show come back changed, so some tests compare the result with a normalised value.
 * RunTextsFromFields takes its texts straight from the fields, with no record involved.
 */
#include <gtest/gtest.h>

#include "settings/FormValues.h"
#include "settings/SettingsExchange.h"

namespace zelmor {
namespace {

TEST(SettingsExchange, DefaultsSurviveTheWindow) {
  FormFields fields;
  SettingsToWindow(Settings{}, fields);
  EXPECT_TRUE(fields.IsChecked(CheckBox::Extract));
  EXPECT_TRUE(fields.IsChecked(CheckBox::SerialNames));
  EXPECT_FALSE(fields.IsChecked(CheckBox::FromDate));
  EXPECT_TRUE(fields.IsChecked(CheckBox::ToDate));
  EXPECT_EQ(fields.Text(EditField::FromYear), "2000");
  EXPECT_EQ(fields.Text(EditField::FromMonth), "1");
  EXPECT_EQ(fields.Text(EditField::FromDay), "1");
  EXPECT_EQ(fields.Text(EditField::ToYear), "2004");
  EXPECT_EQ(fields.Text(EditField::ToMonth), "12");
  EXPECT_EQ(fields.Text(EditField::ToDay), "31");
  // A fresh record already equals the expected one, so a skipped field shows up only if it is
  // moved off its default first.
  Settings back;
  back.MoveFile = 9;  // every field must be written
  back.ExtMode = 2;
  WindowToSettings(fields, back);
  EXPECT_EQ(back, Settings{});
}

TEST(SettingsExchange, LenientNumbersAndDateCarries) {
  FormFields fields;
  SettingsToWindow(Settings{}, fields);
  fields.SetText(EditField::FilesPerFolder, "");
  fields.SetText(EditField::Digits, "12abc");
  fields.SetText(EditField::NextSerial, "-3");
  fields.SetText(EditField::ToYear, "2004");
  fields.SetText(EditField::ToMonth, "12");
  // Dates pack as year * 512 + month * 32 + day, so day 32 carries: 2004, 12, 32 gives 1026464,
  // which unpacks as month 13, day 0.
  fields.SetText(EditField::ToDay, "32");
  Settings s;
  WindowToSettings(fields, s);
  EXPECT_EQ(s.Partition, 0);
  EXPECT_EQ(s.order, 12);
  EXPECT_EQ(s.nInit, -3);
  SettingsToWindow(s, fields);
  EXPECT_EQ(fields.Text(EditField::NextSerial), "-3");
  EXPECT_EQ(fields.Text(EditField::ToYear), "2004");
  EXPECT_EQ(fields.Text(EditField::ToMonth), "13");
  EXPECT_EQ(fields.Text(EditField::ToDay), "0");
}

TEST(SettingsExchange, SwitchesAndModes) {
  const struct {
    std::int32_t stored;
    int selected;
    // 7 and -1 match no mode, so the first is selected and 0 is read back.
    std::int32_t back;
  } modes[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 0, 0}, {-1, 0, 0}};
  for (const auto& m : modes) {
    FormFields fields;
    Settings s;
    s.ExtMode = m.stored;
    // Any number but 0 checks the box, and a checked box reads back as 1.
    s.MoveFile = 5;
    SettingsToWindow(s, fields);
    for (int i = 0; i < kModeCount; ++i) EXPECT_EQ(fields.IsModeSelected(i), i == m.selected) << m.stored;
    EXPECT_TRUE(fields.IsChecked(CheckBox::Extract));
    Settings back;
    WindowToSettings(fields, back);
    EXPECT_EQ(back.ExtMode, m.back);
    EXPECT_EQ(back.MoveFile, 1);
  }
}

TEST(SettingsExchange, RunTextsComeFromTheirFields) {
  FormFields fields;
  fields.SetText(EditField::Destination, "/dest");
  fields.SetText(EditField::FromYear, "2001");
  fields.SetText(EditField::ToDay, "9");
  const RunTexts t = RunTextsFromFields(fields);
  // Never set here: a new FormFields already holds this prefix and extension list.
  EXPECT_EQ(t.prefix, "IMG");
  EXPECT_EQ(t.extList, "jpg;jpeg;jpe;png;gif;bmp");
  EXPECT_EQ(t.destination, "/dest");
  EXPECT_EQ(t.from[0], "2001");
  EXPECT_EQ(t.to[2], "9");
}

}  // namespace
}  // namespace zelmor
