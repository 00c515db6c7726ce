/*
 * Turns a command's JSON arguments into typed values, or into the bridge's error text when an
 * argument is refused. `argument` finds the key, and `read_string` and `read_u32` then check its
 * kind and range. `describe_found` words what was found, using `float_text` for numbers and
 * `quoted_text` for texts. `read_proxy_request` reads the set_proxy fields in a fixed order and
 * stops at the first refusal.
 */
#include "command_args.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace korvane::command_args {
namespace {

using nlohmann::json;

// A float as the reader writes it: the shortest digits that read back to the same value, in plain
// decimal form up to 16 integer digits ("1.0", "0.001234", "12340000000.0"), else "1.234e33";
// the plain form reaches down to 0.00001, below that "1e-6".
std::string float_text(double value) {
  // Zero keeps its sign, so -0.0 gives "-0.0".
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  std::array<char, 64> buffer{};
  // Scientific form with no precision gives the shortest digits that read back exactly, e.g.
  // 1234.5 becomes "1.2345e+03"; 64 characters hold any double.
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), written.ptr);

  std::string text;
  std::string_view rest = scientific;
  if (rest.front() == '-') {
    text.push_back('-');
    rest.remove_prefix(1);
  }
  // The mantissa's digits are gathered without the point, so "1.2345e+03" gives digits "12345" and
  // exponent text "+03".
  const size_t e = rest.find('e');
  std::string digits;
  for (char c : rest.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponent_text = rest.substr(e + 1);
  // from_chars accepts a leading '-' but not '+', so the plus is stripped first.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  // kk is the number of integer digits: 1234.5 has exponent 3, so kk is 4.
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  // Every digit is an integer digit, so zeros pad the rest: 1.234e10 has digits "1234" and kk 11,
  // which gives "1234" + seven zeros + ".0".
  if (kk >= length && kk <= 16) {
    text += digits;
    text.append(static_cast<size_t>(kk - length), '0');
    text += ".0";
  } else if (kk > 0 && kk <= 16) {
    text += digits.substr(0, static_cast<size_t>(kk));
    text += '.';
    text += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    text += "0.";
    text.append(static_cast<size_t>(-kk), '0');
    text += digits;
  } else {
    text += digits.front();
    if (length > 1) {
      text += '.';
      text += digits.substr(1);
    }
    text += 'e';
    text += std::to_string(kk - 1);
  }
  return text;
}

// Characters the reader shows as \u{...}: controls, invisible format characters and combining
// marks, which would otherwise be unreadable or glue onto the quote.
bool shown_as_code(char32_t c) {
  // Inclusive code point ranges, checked one after another.
  static constexpr std::array<std::pair<char32_t, char32_t>, 9> RANGES{{
      {0x00, 0x1F},
      {0x7F, 0x9F},
      {0xAD, 0xAD},
      {0x300, 0x36F},
      {0x200B, 0x200F},
      {0x2028, 0x202E},
      {0x2060, 0x2064},
      {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},
  }};
  for (const auto& [first, last] : RANGES) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// Decodes one UTF-8 character of valid text (the JSON parser has checked it) and advances.
char32_t next_char(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The count of continuation bytes comes from the lead byte: below 0x80 none, below 0xE0 one,
  // below 0xF0 two, else three.
  const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra && at + i < text.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  // at moves past the whole sequence, so the caller's loop resumes at the next character.
  at += static_cast<size_t>(extra) + 1;
  return c;
}

// A text as the reader quotes it: in double quotes, with \", \\, \n, \r, \t, \0 and \u{...} escapes.
std::string quoted_text(std::string_view text) {
  std::string quoted = "\"";
  for (size_t at = 0; at < text.size();) {
    // start marks the character's first byte, so a character that needs no escape is copied as its
    // own UTF-8 bytes.
    const size_t start = at;
    const char32_t c = next_char(text, at);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      // These cases come before shown_as_code, so newline, tab and the others get their short
      // escapes although they lie in the control range.
      case '\0': quoted += "\\0"; break;
      default:
        if (shown_as_code(c)) {
          std::array<char, 16> code{};
          std::snprintf(code.data(), code.size(), "\\u{%x}", static_cast<unsigned>(c));
          quoted += code.data();
        } else {
          quoted.append(text.substr(start, at - start));
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  // Gives e.g. "invalid args `port` for command `set_proxy`: invalid type: null, expected a
  // string".
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

// The argument under key, or the missing-key error; a non-object argument list has no keys.
OpResult<const json*> argument(const json& args, std::string_view command, std::string_view key) {
  // An array or null argument list is treated like an object without the key.
  if (args.is_object()) {
    const auto found = args.find(key);
    // The pointer points into args and stays valid only while args lives.
    if (found != args.end()) return &*found;
  }
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  return op_error(invalid_args(command, key, reason));
}

}  // namespace

std::string describe_found(const json& value) {
  // nlohmann's parser stores non-negative integers as number_unsigned and negative ones as
  // number_integer, so both are worded "integer".
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::binary: return "byte array";
    case json::value_t::object:
    // Objects and discarded values fall through to "map".
    case json::value_t::discarded: break;
  }
  return "map";
}

OpResult<std::string> read_string(const json& args, std::string_view command, std::string_view key) {
  auto found = argument(args, command, key);
  if (!found) return op_error(std::move(found.error()));
  const json& value = **found;
  if (!value.is_string()) return op_error(invalid_args(command, key, invalid_type(value, "a string")));
  return value.get<std::string>();
}

OpResult<uint32_t> read_u32(const json& args, std::string_view command, std::string_view key) {
  auto found = argument(args, command, key);
  if (!found) return op_error(std::move(found.error()));
  const json& value = **found;
  constexpr auto max = std::numeric_limits<uint32_t>::max();
  // 4294967295 passes; 4294967296 gives "invalid value: integer `4294967296`, expected u32".
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() <= max) return static_cast<uint32_t>(value.get<uint64_t>());
    return op_error(invalid_args(command, key, invalid_value(value, "u32")));
  }
  // A negative number such as -1 is refused as a value; a float such as 1.0 reaches the type error
  // below.
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    if (number >= 0 && static_cast<uint64_t>(number) <= max) return static_cast<uint32_t>(number);
    return op_error(invalid_args(command, key, invalid_value(value, "u32")));
  }
  return op_error(invalid_args(command, key, invalid_type(value, "u32")));
}

OpResult<proxy::ProxyRequest> read_proxy_request(const json& args) {
  constexpr std::string_view command = "set_proxy";
  proxy::ProxyRequest request;
  // Each pair names a key and the request field it fills, read in list order; the first refusal is
  // returned and the later keys are not read.
  for (auto [key, field] : {std::pair{"ip", &request.ip},
                            {"port", &request.port},
                            {"uname", &request.uname},
                            {"passwd", &request.passwd}}) {
    auto text = read_string(args, command, key);
    if (!text) return op_error(std::move(text.error()));
    *field = std::move(*text);
  }
  auto mode = read_u32(args, command, "mode");
  if (!mode) return op_error(std::move(mode.error()));
  // Any u32 is turned into a ProxyMode here; no other range is checked.
  request.mode = proxy::ProxyMode{*mode};
  auto dialtype = read_string(args, command, "dialtype");
  if (!dialtype) return op_error(std::move(dialtype.error()));
  request.dialtype = std::move(*dialtype);
  return request;
}

}  // namespace korvane::command_args
