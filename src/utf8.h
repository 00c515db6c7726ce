// UTF-8 validity of byte strings read from files or the system.
#pragma once

#include <string_view>

namespace korvane {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace korvane
