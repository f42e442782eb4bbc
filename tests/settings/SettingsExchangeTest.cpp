#include <gtest/gtest.h>

#include "settings/FieldValues.h"
#include "settings/SettingsExchange.h"

namespace zelmor {
namespace {

TEST(SettingsExchange, DefaultsSurviveTheWindow) {
  FieldValues fields;
  SettingsToWindow(Settings{}, fields);
  EXPECT_TRUE(fields.IsChecked(CheckBox::CB1));
  EXPECT_TRUE(fields.IsChecked(CheckBox::CB3));
  EXPECT_FALSE(fields.IsChecked(CheckBox::CB4));
  EXPECT_TRUE(fields.IsChecked(CheckBox::CB5));
  EXPECT_EQ(fields.Text(EditField::Edit8), "2000");
  EXPECT_EQ(fields.Text(EditField::Edit9), "1");
  EXPECT_EQ(fields.Text(EditField::Edit10), "1");
  EXPECT_EQ(fields.Text(EditField::Edit11), "2004");
  EXPECT_EQ(fields.Text(EditField::Edit12), "12");
  EXPECT_EQ(fields.Text(EditField::Edit13), "31");
  Settings back;
  back.MoveFile = 9;  // every field must be written
  back.ExtMode = 2;
  WindowToSettings(fields, back);
  EXPECT_EQ(back, Settings{});
}

TEST(SettingsExchange, LenientNumbersAndDateCarries) {
  FieldValues fields;
  SettingsToWindow(Settings{}, fields);
  fields.SetText(EditField::Edit4, "");
  fields.SetText(EditField::Edit5, "12abc");
  fields.SetText(EditField::Edit6, "-3");
  fields.SetText(EditField::Edit11, "2004");
  fields.SetText(EditField::Edit12, "12");
  fields.SetText(EditField::Edit13, "32");
  Settings s;
  WindowToSettings(fields, s);
  EXPECT_EQ(s.Partition, 0);
  EXPECT_EQ(s.order, 12);
  EXPECT_EQ(s.nInit, -3);
  SettingsToWindow(s, fields);
  EXPECT_EQ(fields.Text(EditField::Edit6), "-3");
  EXPECT_EQ(fields.Text(EditField::Edit11), "2004");
  EXPECT_EQ(fields.Text(EditField::Edit12), "13");
  EXPECT_EQ(fields.Text(EditField::Edit13), "0");
}

TEST(SettingsExchange, SwitchesAndModes) {
  const struct {
    std::int32_t stored;
    int selected;
    std::int32_t back;
  } modes[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 0, 0}, {-1, 0, 0}};
  for (const auto& m : modes) {
    FieldValues fields;
    Settings s;
    s.ExtMode = m.stored;
    s.MoveFile = 5;
    SettingsToWindow(s, fields);
    for (int i = 0; i < kModeCount; ++i) EXPECT_EQ(fields.IsModeSelected(i), i == m.selected) << m.stored;
    EXPECT_TRUE(fields.IsChecked(CheckBox::CB1));
    Settings back;
    WindowToSettings(fields, back);
    EXPECT_EQ(back.ExtMode, m.back);
    EXPECT_EQ(back.MoveFile, 1);
  }
}

TEST(SettingsExchange, RunTextsComeFromTheirFields) {
  FieldValues fields;
  fields.SetText(EditField::Edit2, "/dest");
  fields.SetText(EditField::Edit8, "2001");
  fields.SetText(EditField::Edit13, "9");
  const RunTexts t = RunTextsFromFields(fields);
  EXPECT_EQ(t.prefix, "IMG");
  EXPECT_EQ(t.extList, "jpg;jpeg;jpe;png;gif;bmp");
  EXPECT_EQ(t.destination, "/dest");
  EXPECT_EQ(t.from[0], "2001");
  EXPECT_EQ(t.to[2], "9");
}

}  // namespace
}  // namespace zelmor
