/*
 * Writes a whole buffer through repeated partial writes, and tests whether a path's status can be
 * read.
 */
#include "platform/file.h"

#include <system_error>

namespace korvane::platform {

OpResult<> write_all(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    // On an error, the bytes already written stay in the file.
    auto written = file.write_some(bytes);
    if (!written) return std::unexpected(written.error());
    bytes.remove_prefix(*written);
  }
  return {};
}

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::status(path, error);
  return !error;
}

}  // namespace korvane::platform
