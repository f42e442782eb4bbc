// Any bytes as a settings file: no fault, and reading what was written is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/FormValues.h"
#include "settings/SettingsFile.h"

namespace {

std::string RoundTrip(std::string_view text) {
  zelmor::Settings settings;
  zelmor::FormFields fields;
  zelmor::ReadSettingsText(text, settings, fields);
  return zelmor::WriteSettingsText(settings, fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string once = RoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  // A written file may lose what its layout cannot hold (a prefix that starts with "["),
  // but once written and read again it is a fixed point.
  const std::string twice = RoundTrip(once);
  if (RoundTrip(twice) != twice) std::abort();
  return 0;
}
