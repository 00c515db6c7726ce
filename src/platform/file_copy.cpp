/*
 * Copies one file's bytes to another path in 64 KiB reads and gives the target the source's
 * permissions. It yields the number of bytes copied. A target that fails partway through is
 * removed.
 */
#include "platform/file_copy.h"

#include "platform/file.h"

#include <array>
#include <system_error>

namespace korvane::platform {
namespace {

OpResult<uint64_t> copy_bytes(const File& from, File& to) {
  std::array<char, 65536> chunk;
  uint64_t copied = 0;
  for (;;) {
    // Each read starts at the count copied so far, where the last write ended; a read of 0 bytes
    // is the end of the file.
    auto got = from.read_at(copied, chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto written = write_all(to, std::string_view(chunk.data(), *got)); !written) {
      return std::unexpected(written.error());
    }
    copied += *got;
  }
  // A full disk may show only when the written bytes are put on it.
  if (auto closed = to.close(); !closed) return std::unexpected(closed.error());
  return copied;
}

}  // namespace

OpResult<uint64_t> copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target) {
  auto from = File::open_for_reading(source);
  if (!from) return std::unexpected(from.error());
  auto to = File::create(target);
  // A target that cannot be created leaves nothing to remove.
  if (!to) return std::unexpected(to.error());
  auto copied = copy_bytes(*from, *to);
  std::error_code ignored;
  if (!copied) {
    // A failed removal is ignored, so the copy's own error is what is returned.
    std::filesystem::remove(target, ignored);
    return copied;
  }
  // The core executable must stay executable.
  std::filesystem::permissions(target, std::filesystem::status(source, ignored).permissions(), ignored);
  return copied;
}

}  // namespace korvane::platform
