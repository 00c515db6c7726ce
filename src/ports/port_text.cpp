/*
 * Reads port text: parse_port_number accepts decimal digits after at most one '+', and parse_port
 * narrows the result to 0..65535.
 */
#include "ports/port_text.h"

#include <charconv>
#include <limits>

namespace korvane {

std::optional<uint64_t> parse_port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a lone "+", "++1", "-1", trailing text such as "80x", and values beyond 64 bits
  // all give none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  const auto number = parse_port_number(text);
  if (!number || *number > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  return static_cast<uint16_t>(*number);
}

}  // namespace korvane
