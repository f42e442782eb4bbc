/*
 * Compares the text after the dot with each token of the list in turn, copying nothing.
 */
#include "engine/MatchExtension.h"

#include "engine/AsciiCase.h"

namespace zelmor {

bool MatchExtension(std::string_view name, std::size_t ext, std::string_view list) {
  if (ext == std::string_view::npos) return false;
  const std::string_view extension = name.substr(ext + 1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find_first_of(",;", start);
    const std::string_view token =
        list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (EqualsIgnoreAsciiCase(token, extension)) return true;
    // Tested after the comparison, since the last token has no separator behind it; an empty list
    // is one empty token.
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace zelmor
