#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelmor::platform {

// std::filesystem paths to and from UTF-8 byte strings on every system: on Windows a
// path made from a plain std::string would read it in the ANSI code page.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace zelmor::platform
