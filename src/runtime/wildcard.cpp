/*
 * Matches a text against a pattern in which '*' stands for any run of characters, with or without
 * letter case, and checks one text against a list of patterns.
 */
#include "runtime/wildcard.h"

#include <algorithm>
#include <cctype>

namespace korvane {
namespace {

// The cast to unsigned char keeps bytes above 0x7F valid arguments to std::tolower.
bool same_character(char p, char t, LetterCase letters) {
  if (letters == LetterCase::Exact) return p == t;
  return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(t));
}

}  // namespace

// Greedy with one back-track point: the last "*" seen absorbs one more character on a mismatch.
bool wildcard_match(std::string_view pattern, std::string_view text, LetterCase letters) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && same_character(pattern[p], text[t], letters)) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Back-track: the last star absorbs one more text character and matching restarts right
      // after it. For example, '*ane' on 'korvane' retries from each later position until 'ane'
      // lines up at the end.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over once the text is used up are skipped first, so 'kor*' matches 'korvane' and
  // '*' matches the empty text.
  return p == pattern.size();
}

bool wildcard_match_any(std::span<const std::string_view> patterns, std::string_view text) {
  // Uses the default exact letter case.
  return std::ranges::any_of(patterns, [text](std::string_view pattern) { return wildcard_match(pattern, text); });
}

}  // namespace korvane
