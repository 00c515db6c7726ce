// Reading a native command's arguments from the JSON object of its invocation. A refused argument
// gives the bridge's error text: "invalid args `key` for command `name`: " and the reason, which
// is either the missing-key text or the JSON reader's description of what it found and expected.
#pragma once

#include "op_result.h"
#include "proxy/service.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::command_args {

// What the reader says it found, e.g. "integer `1`", "floating point `1.5`", "string \"1\"", "null".
std::string describe_found(const nlohmann::json& value);

// Required string argument; an absent key, null or any other kind is refused.
OpResult<std::string> read_string(const nlohmann::json& args, std::string_view command, std::string_view key);

// Required whole number 0 to 4294967295; floats, negatives, larger numbers and texts are refused.
OpResult<uint32_t> read_u32(const nlohmann::json& args, std::string_view command, std::string_view key);

// The six values of set_proxy, read in the order ip, port, uname, passwd, mode, dialtype; the
// first refused one gives the error.
OpResult<proxy::ProxyRequest> read_proxy_request(const nlohmann::json& args);

}  // namespace korvane::command_args
