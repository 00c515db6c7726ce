// The URL parser: no crash or undefined behaviour on any input, a port equal to the scheme's
// default is never kept, and a host and port it gives, written into a URL of the same scheme,
// read back as themselves.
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
  // A URL without "//" has no host to write back; "file" makes an empty host of "localhost".
  if (!parsed->host || parsed->host->empty()) return 0;
  const std::string port = parsed->port ? ":" + std::to_string(*parsed->port) : "";
  const auto again = korvane::url::parse(parsed->scheme + "://" + *parsed->host + port + "/");
  if (!again || again->host != parsed->host || again->port != parsed->port) std::abort();
  return 0;
}
