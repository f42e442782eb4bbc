/*
 * Checks how numbers are read from text, how a date packs into one 32-bit integer, and how the
 * settings record is reached by key index.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/Settings.h"

namespace zelmor {
namespace {

// Blanks, one sign and then digits are read, up to the first other character. Values past 32 bits
// wrap: 4294967297 is 2^32 + 1 and gives 1.
TEST(NumberFromText, ReadsLeniently) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"", 0},          {"abc", 0},         {"12abc", 12},    {"-3", -3},
      {"+7", 7},        {" \t 7", 7},       {"2004abc", 2004}, {"- 5", 0},
      {"--5", 0},       {"007", 7},         {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},            {"-2147483648", INT32_MIN},
      {"4294967297", 1},                    {"99999999999999999999", 1661992959},
      {"\xef\xbc\x91", 0},  // a full-width digit is no digit
      {"12 34", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberFromText(c.text), c.value) << '"' << c.text << '"';
}

// The packed value is y * 512 + m * 32 + d, so 2000/1/1 gives 1024000 + 32 + 1 = 1024033. Day 32
// carries into the month and month 16 into the year, while -1 borrows down to -1/15/31.
TEST(PackedDate, PacksAndUnpacksWithCarryAndBorrow) {
  const struct {
    std::int32_t y, m, d;
    std::int32_t packed;
    PackedDateParts shown;
  } cases[] = {
      {2000, 1, 1, 1024033, {2000, 1, 1}},
      {2004, 12, 31, 1026463, {2004, 12, 31}},
      {2004, 12, 32, 2004 * 512 + 12 * 32 + 32, {2004, 13, 0}},
      {2004, 16, 1, 2004 * 512 + 16 * 32 + 1, {2005, 0, 1}},
      {0, 0, 0, 0, {0, 0, 0}},
      {0, 0, -1, -1, {-1, 15, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackDate(c.y, c.m, c.d), c.packed);
    EXPECT_EQ(UnpackDate(c.packed), c.shown) << c.y << "/" << c.m << "/" << c.d;
  }
  // Wraps like 32-bit hardware rather than overflowing.
  EXPECT_EQ(PackDate(INT32_MAX, 0, 0), static_cast<std::int32_t>(0xFFFFFE00u));
}

TEST(SettingsRecord, DefaultsAndKeyOrder) {
  const Settings s;
  // In key order; 1024033 and 1026463 are the packed dates 2000/1/1 and 2004/12/31.
  const std::int32_t expected[] = {1, 100, 1, 6, 0, 0, 1024033, 1, 1026463, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  static_assert(std::size(expected) == kSettingsKeyCount);
  for (std::size_t i = 0; i < kSettingsKeyCount; ++i) EXPECT_EQ(SettingsField(s, i), expected[i]) << kSettingsKeys[i];
  // The look-up ignores case but wants the exact key otherwise: a trailing space or an empty text
  // gives -1.
  EXPECT_EQ(FindSettingsKey("MOVEFILE"), 0);
  EXPECT_EQ(FindSettingsKey("extmode"), 10);
  EXPECT_EQ(FindSettingsKey("ConfirmRun"), 11);
  EXPECT_EQ(FindSettingsKey("verifycopy"), 12);
  EXPECT_EQ(FindSettingsKey("DATESOURCE"), 13);
  EXPECT_EQ(FindSettingsKey("serialorder"), 14);
  EXPECT_EQ(FindSettingsKey("FolderLayout"), 15);
  EXPECT_EQ(FindSettingsKey("keepcompanions"), 16);
  EXPECT_EQ(FindSettingsKey("skipIdentical"), 17);
  EXPECT_EQ(FindSettingsKey("MoveFile "), -1);
  EXPECT_EQ(FindSettingsKey(""), -1);
}

}  // namespace
}  // namespace zelmor
