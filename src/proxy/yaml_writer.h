// Writing the configuration's document tree as YAML text that reads back with every type intact.
#pragma once

#include "op_result.h"
#include "proxy/yaml_value.h"

#include <string>

namespace korvane::proxy {

enum class YamlLayout { Block, Flow };

// Texts that would read back as anything else are quoted; scalars that were plain stay plain;
// tags are written again. Flow layout puts everything on one line. A failure carries the
// writer's message.
OpResult<std::string> write_yaml(const YamlValue& value, YamlLayout layout = YamlLayout::Block);

}  // namespace korvane::proxy
