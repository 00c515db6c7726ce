// Copying a file's bytes into another file.
#pragma once

#include "op_result.h"

#include <cstdint>
#include <filesystem>

namespace korvane::platform {

// Copies the bytes of `source` into `target`, created or emptied, with the source's permissions.
// A copy cut short (a full disk) is deleted again, so that no torn copy is ever taken for a whole
// one. The number of bytes copied, or the system's error text.
OpResult<uint64_t> copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace korvane::platform
