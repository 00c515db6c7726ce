#include "runtime/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace korvane::console {
namespace {

// One write per line under a lock per stream, so lines of two threads never interleave.
void write_line(int fd, std::mutex& lock, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::lock_guard guard(lock);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console loses the line; nothing else can be done with it
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

std::mutex out_lock;
std::mutex err_lock;

}  // namespace

void out_line(std::string_view line) { write_line(STDOUT_FILENO, out_lock, line); }

void err_line(std::string_view line) { write_line(STDERR_FILENO, err_lock, line); }

}  // namespace korvane::console
