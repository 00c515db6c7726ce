// URL parsing after the WHATWG URL Standard, for what the relay needs of a URL: its scheme, its
// host as the standard serialises it, and its explicit port.
#pragma once

#include "op_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::url {

struct Url {
  std::string scheme;
  std::optional<std::string> host;  // null when the URL has no host; may be empty (file, non-special)
  std::optional<uint16_t> port;     // null when absent or equal to the scheme's default port
};

// The basic URL parser without a base URL. Fails where the standard returns failure; the path,
// query and fragment cannot make it fail and are not kept.
OpResult<Url> parse(std::string_view input);

// The default port of a special scheme: http and ws 80, https and wss 443, ftp 21; none otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace korvane::url
