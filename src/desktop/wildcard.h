// Matching of the permission data's patterns: "*" stands for any run of characters (none
// included); every other character matches itself.
#pragma once

#include <span>
#include <string_view>

namespace korvane::desktop {

bool wildcard_match(std::string_view pattern, std::string_view text);

// True when at least one of the patterns matches.
bool wildcard_match_any(std::span<const std::string_view> patterns, std::string_view text);

}  // namespace korvane::desktop
