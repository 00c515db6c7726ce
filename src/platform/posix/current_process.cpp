#include "platform/current_process.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace korvane::platform {

std::vector<std::string> process_arguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return arguments;
}

bool runs_as_superuser() { return ::geteuid() == 0; }

// glibc raises the size from which it maps a block of its own each time such a block is freed, so
// after a few large one-off buffers every later one comes from the heap, whose freed space it keeps.
// A fixed threshold turns that off; helper processes read theirs from the environment as they start,
// where a setting of the user's own wins.
void return_large_blocks_on_free() {
  static constexpr int LARGE_BLOCK = 128 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK);
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072", 0);
}

}  // namespace korvane::platform
