// UTF-8: validity of byte strings read from files or the system, and decoding with replacement
// and encoding as the WHATWG Encoding Standard defines them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

namespace utf8 {

// Each invalid sequence (a maximal subpart) becomes one U+FFFD; a byte order mark is kept.
std::u32string decode(std::string_view bytes);

std::string encode(std::u32string_view text);

// The bytes as valid UTF-8 text: decode and encode again.
std::string to_valid(std::string_view bytes);

// A path as UTF-8 text, and UTF-8 text as a path. On Windows std::filesystem's narrow strings are
// in the ANSI code page, which cannot hold every name; these never go through it.
//
// None when the path holds what UTF-8 text cannot: on Windows an unpaired surrogate, elsewhere
// bytes that are no UTF-8.
std::optional<std::string> path_utf8(const std::filesystem::path& path);
// For showing a path: what UTF-8 text cannot hold becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path text_path(std::string_view text);

}  // namespace utf8
}  // namespace korvane
