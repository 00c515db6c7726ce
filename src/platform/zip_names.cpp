/*
 * Turns stored ZIP entry names into UTF-8 text and into relative paths that cannot climb out of
 * the folder they are joined to. decode_zip_name keeps a name that is flagged as UTF-8 and really
 * is valid UTF-8; any other name is mapped byte by byte through the code page table and encoded by
 * append_utf8. sanitise_zip_name splits on both kinds of separator and keeps only ordinary
 * components. is_zip_folder_name looks only at the last character.
 */
#include "platform/zip_names.h"

#include "runtime/utf8.h"

#include <array>
#include <cstdint>

namespace korvane::platform {
namespace {

// Code points of the bytes 0x80..0xFF of code page 437; the lower half is ASCII.
constexpr std::array<uint16_t, 128> CODE_PAGE_437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes one to three bytes, which covers every table value because the table holds 16-bit values;
// for example, 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Only the first two characters are checked, so "C:foo" also matches and later becomes "foo".
bool is_drive_prefix(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::string decode_zip_name(std::string_view raw, bool flagged_utf8) {
  // The flag alone is not trusted: a flagged name that is not valid UTF-8 falls through to the
  // byte mapping.
  if (flagged_utf8 && is_valid_utf8(raw)) return std::string(raw);
  std::string text;
  // Each byte from 0x80 up grows to two or three bytes, so this reservation is an estimate, not a
  // bound.
  text.reserve(raw.size() * 2);
  for (const char byte : raw) {
    const auto code = static_cast<uint8_t>(byte);
    // Bytes below 0x80 pass through as ASCII; byte 0x82 reads table slot 2.
    append_utf8(text, code < 0x80 ? code : CODE_PAGE_437_HIGH[code - 0x80]);
  }
  return text;
}

std::filesystem::path sanitise_zip_name(std::string_view name) {
  // Everything after the first NUL is dropped; with no NUL, find returns npos and the whole name
  // is kept.
  name = name.substr(0, name.find('\0'));
  std::filesystem::path relative;
  bool first = true;
  // `first` runs the loop once even for an empty name, which gives an empty path, and it limits
  // the drive check to the leading component.
  while (!name.empty() || first) {
    const size_t end = name.find_first_of("/\\");
    std::string_view component = name.substr(0, end);
    // When no separator is left, the rest becomes empty and the loop ends, so "a/" yields just
    // "a".
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    // "C:\x\y" loses "C:", which leaves an empty component that is skipped, and keeps "x" and "y".
    if (first && is_drive_prefix(component)) component.remove_prefix(2);
    first = false;
    // ".." is dropped, not resolved, so "a/../b" becomes "a/b"; an empty component from a leading
    // "/" or from "//" is dropped too.
    if (component.empty() || component == "." || component == "..") continue;
    relative /= utf8::text_path(component);
  }
  return relative;
}

bool is_zip_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

}  // namespace korvane::platform
