// Reading the port text of a set_proxy call: digits with at most one leading plus sign.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

// The number the text spells, if it is one within 64 bits.
std::optional<uint64_t> parse_port_number(std::string_view text);

// The port the text spells, if it is one from 0 to 65535.
std::optional<uint16_t> parse_port(std::string_view text);

}  // namespace korvane
