#include "platform/current_process.h"

#include <unistd.h>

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

}  // namespace korvane::platform
