// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include "op_result.h"

#include <filesystem>
#include <string_view>

namespace korvane::platform {

// Writes `bytes` to a temporary file in the folder of `target`, flushes it to disk and renames it
// over `target`. On failure `target` is left as it was and the error is the system's text.
OpResult<> replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace korvane::platform
