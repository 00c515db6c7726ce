// The set_proxy argument reader on any JSON text: a request or the bridge's refusal, which names
// the command and one of the six keys.
#include "command_args.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  auto request = korvane::command_args::read_proxy_request(args);
  if (request) return 0;
  const std::string_view error = request.error();
  bool named = false;
  for (std::string_view key : {"ip", "port", "uname", "passwd", "mode", "dialtype"}) {
    named = named || error.starts_with("invalid args `" + std::string(key) + "` for command `set_proxy`: ");
  }
  if (!named) std::abort();
  return 0;
}
