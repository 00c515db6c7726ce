/*
 * Reads a whole file through a raw descriptor in 64 KiB chunks until read returns 0. It repeats
 * interrupted reads and closes the descriptor on the success and the failure path.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvane::platform {

OpResult<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return op_error(std::error_code(errno, std::generic_category()).message());
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because the close below may overwrite it.
      const int code = errno;
      ::close(fd);
      return op_error(std::error_code(code, std::generic_category()).message());
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace korvane::platform
