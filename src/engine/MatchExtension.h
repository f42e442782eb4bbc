#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelmor {

// Whether the extension of `name`, the text after its last dot at `ext` (npos: no dot),
// is one of the tokens of `list`, which "," and ";" separate. Tokens are taken as they
// are, blanks and empty tokens included; letters compare without regard to ASCII case.
bool MatchExtension(std::string_view name, std::size_t ext, std::string_view list);

}  // namespace zelmor
