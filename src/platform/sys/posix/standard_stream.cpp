/*
 * Writes the bytes to file descriptor 1 or 2 in a loop of write calls. Each call moves past the
 * bytes it took, an interrupted call is retried, and any other error ends the write.
 */
#include "platform/sys/standard_stream.h"

#include <unistd.h>

#include <cerrno>

namespace korvane::sys {

void write_standard_stream(StandardStream stream, std::string_view bytes) {
  const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace korvane::sys
