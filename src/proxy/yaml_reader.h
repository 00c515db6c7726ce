// Reading YAML text into the configuration's document tree.
#pragma once

#include "op_result.h"
#include "proxy/yaml_value.h"

#include <string_view>

namespace korvane::proxy {

// Parses one YAML document (an empty stream is null). Aliases are expanded into copies of what
// they name; more than one document, an alias that would blow the tree up far beyond the size
// of the text, or nesting deeper than the reader allows, is an error with the reader's message.
OpResult<YamlValue> parse_yaml(std::string_view text);

}  // namespace korvane::proxy
