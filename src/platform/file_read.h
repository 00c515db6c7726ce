// Reading a whole file into memory.
#pragma once

#include "op_result.h"

#include <filesystem>
#include <string>

namespace korvane::platform {

// The file's bytes; a failure is the system's error text.
OpResult<std::string> read_file(const std::filesystem::path& path);

}  // namespace korvane::platform
