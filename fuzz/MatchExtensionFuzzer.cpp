// MatchExtension against a reference that splits the list into tokens first.
// Input: the name, a NUL byte, then the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/MatchExtension.h"

namespace {

bool Reference(const std::string& name, const std::string& list) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::vector<std::string> tokens(1);
  for (char c : list) {
    if (c == ',' || c == ';') {
      tokens.emplace_back();
    } else {
      tokens.back() += c;
    }
  }
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
  };
  for (const auto& t : tokens) {
    if (lower(t) == lower(ext)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string name = input.substr(0, split);
  const std::string list = split == std::string::npos ? std::string() : input.substr(split + 1);
  if (zelmor::MatchExtension(name, name.rfind('.'), list) != Reference(name, list)) std::abort();
  return 0;
}
