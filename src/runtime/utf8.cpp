/*
 * Checks, decodes and re-encodes UTF-8, and converts filesystem paths to and from UTF-8 text.
 * is_valid_utf8 is a strict yes-or-no check. decode turns bytes into code points with U+FFFD for
 * each bad sequence, and encode writes code points back as UTF-8, so to_valid is decode followed
 * by encode. path_utf8 and path_text share one converter. On wchar_t platforms it joins UTF-16
 * surrogate pairs and then encodes; elsewhere it validates the native bytes. The two differ only
 * in whether an unrepresentable unit fails or becomes U+FFFD.
 */
#include "runtime/utf8.h"

#include <cstdint>
#include <type_traits>

namespace korvane {

bool is_valid_utf8(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    uint32_t lowest = 0;
    // The lead byte's bit pattern gives the sequence length, the payload bits it contributes and
    // the smallest value that length may carry. A continuation byte (0x80–0xBF) or a byte of 0xF8
    // and above in lead position fails at once.
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    // at is below size here, so the subtraction cannot wrap; a sequence cut off by the end of the
    // input fails.
    if (bytes.size() - at < length) return false;
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<uint8_t>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms fail on lowest: C0 80 gives code 0, below 0x80. Leads F5–F7 pass the mask
    // above and are caught here by the 0x10FFFF bound.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

namespace utf8 {

std::u32string decode(std::string_view bytes) {
  static constexpr char32_t REPLACEMENT = 0xFFFD;
  std::u32string text;
  // Each input byte yields at most one code point, so this reserve is an upper bound.
  text.reserve(bytes.size());
  char32_t code_point = 0;
  int needed = 0;
  // lower and upper bound the next continuation byte. They narrow only for the byte right after
  // E0, ED, F0 or F4, which rules out overlongs, surrogates and values above U+10FFFF before the
  // code point is complete.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        text.push_back(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x07;
      } else {
        // C0, C1 and F5–FF can never start a sequence, and a continuation byte with nothing
        // pending is stray; each gives one U+FFFD.
        text.push_back(REPLACEMENT);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one error; the byte starts afresh.
      needed = 0;
      lower = 0x80;
      upper = 0xBF;
      text.push_back(REPLACEMENT);
      // The byte is read again as a possible lead. For example, E0 80 gives one U+FFFD for the
      // cut-off E0, then 0x80 read again as a lead gives a second. needed was nonzero, so i is at
      // least 1 and cannot wrap.
      --i;
      continue;
    }
    // Only the first continuation byte is narrowed; later ones accept the full 80–BF range.
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (--needed == 0) text.push_back(code_point);
  }
  // A sequence cut short by the end of the input counts as one error.
  if (needed != 0) text.push_back(REPLACEMENT);
  return text;
}

std::string encode(std::u32string_view text) {
  std::string bytes;
  // Each code point needs at least one byte, so this reserve is a lower bound.
  bytes.reserve(text.size());
  for (const char32_t c : text) {
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return bytes;
}

std::string to_valid(std::string_view bytes) { return encode(decode(bytes)); }

namespace {

// A path's native form as UTF-8 text: UTF-16 on Windows, bytes elsewhere. What UTF-8 cannot hold
// (an unpaired surrogate, bytes that are no UTF-8) becomes U+FFFD when `lossy`, else fails.
template <class Native>
std::optional<std::string> native_text(const Native& native, bool lossy) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    std::u32string text;
    text.reserve(native.size());
    for (size_t i = 0; i < native.size(); ++i) {
      const auto unit = static_cast<char32_t>(native[i]);
      // A 0 past the end is no low surrogate, so a high surrogate in last place is treated as
      // unpaired.
      const char32_t next = i + 1 < native.size() ? static_cast<char32_t>(native[i + 1]) : 0;
      if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        text.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        if (!lossy) return std::nullopt;
        text.push_back(0xFFFD);
      } else {
        text.push_back(unit);
      }
    }
    return encode(text);
  } else {
    // Valid bytes are copied unchanged; only invalid ones go through decode and encode.
    if (is_valid_utf8(native)) return std::string(native);
    if (!lossy) return std::nullopt;
    return to_valid(native);
  }
}

}  // namespace

// Not path::u8string(), which throws on an unpaired surrogate.
std::optional<std::string> path_utf8(const std::filesystem::path& path) { return native_text(path.native(), false); }

// With lossy set, native_text has no failing branch, so the dereference always has a value.
std::string path_text(const std::filesystem::path& path) { return *native_text(path.native(), true); }

std::filesystem::path text_path(std::string_view text) {
  // std::filesystem reads a char8_t string as UTF-8, never in the narrow code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace utf8
}  // namespace korvane
