// Matching of patterns where "*" stands for any run of characters (none included) and every
// other character matches itself: the permission data's window and URL patterns, and the host
// patterns of the system proxy's bypass list.
#pragma once

#include <span>
#include <string_view>

namespace korvane {

// Whether letters must match in case too (ASCII letters only).
enum class LetterCase { Exact, Ignored };

bool wildcard_match(std::string_view pattern, std::string_view text, LetterCase letters = LetterCase::Exact);

// True when at least one of the patterns matches.
bool wildcard_match_any(std::span<const std::string_view> patterns, std::string_view text);

}  // namespace korvane
