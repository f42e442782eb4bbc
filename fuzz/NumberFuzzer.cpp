// The number-from-text rule against a plain reference: 64-bit arithmetic reduced mod 2^32.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t i = 0;
  while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + static_cast<std::uint64_t>(text[i] - '0')) % (1ull << 32);
  if (negative) value = ((1ull << 32) - value) % (1ull << 32);
  if (zelmor::NumberFromText(text) != static_cast<std::int32_t>(static_cast<std::uint32_t>(value))) std::abort();
  return 0;
}
