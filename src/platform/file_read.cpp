/*
 * Reads a whole file into a string through File, asking read_at for up to 64 KiB at a time until a
 * read returns no bytes.
 */
#include "platform/file_read.h"

#include "platform/file.h"

#include <array>

namespace korvane::platform {

OpResult<std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  std::array<char, 65536> chunk;
  for (;;) {
    // The offset is the length gathered so far, so each chunk continues exactly where the previous
    // one ended.
    auto got = file->read_at(bytes.size(), chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return bytes;
    bytes.append(chunk.data(), *got);
  }
}

}  // namespace korvane::platform
