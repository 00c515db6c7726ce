// The URL parser: no crash or undefined behaviour on any input, and a port equal to the scheme's
// default is never kept.
#include "relay/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = korvane::url::parse(input);
  if (!parsed) return 0;
  if (parsed->port && parsed->port == korvane::url::default_port(parsed->scheme)) std::abort();
  return 0;
}
