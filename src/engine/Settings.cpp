#include "engine/Settings.h"

#include "engine/AsciiCase.h"

namespace zelmor {

namespace {

template <typename Record>
auto& FieldOf(Record& s, std::size_t i) {
  switch (i) {
    case 0: return s.MoveFile;
    case 1: return s.Partition;
    case 2: return s.Numbering;
    case 3: return s.order;
    case 4: return s.nInit;
    case 5: return s.swDate0;
    case 6: return s.Date0;
    case 7: return s.swDate1;
    case 8: return s.Date1;
    case 9: return s.DelFolder;
    case 10: return s.ExtMode;
    case 11: return s.ConfirmRun;
    case 12: return s.VerifyCopy;
    case 13: return s.DateSource;
    case 14: return s.SerialOrder;
    case 15: return s.FolderLayout;
    case 16: return s.KeepCompanions;
    case 17: return s.SkipIdentical;
    case 18: return s.PlanWidth;
    case 19: return s.PlanHeight;
    case 20: return s.ReportWidth;
    default: return s.ReportHeight;
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t& SettingsField(Settings& settings, std::size_t i) { return FieldOf(settings, i); }
std::int32_t SettingsField(const Settings& settings, std::size_t i) { return FieldOf(settings, i); }

int FindSettingsKey(std::string_view key) {
  for (std::size_t i = 0; i < kSettingsKeys.size(); ++i) {
    if (EqualsIgnoreAsciiCase(key, kSettingsKeys[i])) return static_cast<int>(i);
  }
  return -1;
}

std::int32_t NumberFromText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps by definition; the cast back to int32 is modular in C++20.
  std::uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::int32_t PackDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  const std::uint32_t packed = static_cast<std::uint32_t>(year) * 512u +
                               static_cast<std::uint32_t>(month) * 32u +
                               static_cast<std::uint32_t>(day);
  return static_cast<std::int32_t>(packed);
}

PackedDateParts UnpackDate(std::int32_t packed) {
  // Right shift of a negative value is arithmetic in C++20: floor division by 512.
  return PackedDateParts{packed >> 9, (packed >> 5) & 15, packed & 31};
}

}  // namespace zelmor
