// The relay's reading of a proxy request: any bytes give a "host:port" or one of its three
// errors, and a target it names always has a port after its last colon.
#include "relay/proxy_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  auto target = korvane::parse_request_target(request);
  if (!target) {
    const std::string& error = target.error();
    if (error != "Invalid request format" && error != "Failed to parse URL" && error != "No host in URL") std::abort();
    return 0;
  }
  const size_t colon = target->rfind(':');
  if (colon == std::string::npos || colon + 1 == target->size()) std::abort();
  for (char c : std::string_view(*target).substr(colon + 1)) {
    if (c < '0' || c > '9') std::abort();
  }
  return 0;
}
