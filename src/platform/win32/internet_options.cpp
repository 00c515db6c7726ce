#include "platform/internet_options.h"

#include <windows.h>
#include <wininet.h>

#include <mutex>

namespace korvane::platform {
namespace {

std::mutex record_lock;
std::vector<uint32_t> recorded;

}  // namespace

bool internet_set_option(void* internet, uint32_t option, void* buffer, uint32_t length) {
  const bool done = InternetSetOptionW(internet, option, buffer, length) != FALSE;
  std::lock_guard guard(record_lock);
  recorded.push_back(option);
  return done;
}

std::vector<uint32_t> recorded_internet_options_for_test() {
  std::lock_guard guard(record_lock);
  return recorded;
}

}  // namespace korvane::platform
