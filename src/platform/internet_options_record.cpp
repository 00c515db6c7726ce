#include "platform/internet_options_record.h"

#include "platform/internet_options.h"

#include <mutex>

namespace korvane::platform {
namespace {

std::mutex record_lock;
std::vector<uint32_t> recorded;

}  // namespace

void record_internet_option(uint32_t option) {
  std::lock_guard guard(record_lock);
  recorded.push_back(option);
}

std::vector<uint32_t> recorded_internet_options_for_test() {
  std::lock_guard guard(record_lock);
  return recorded;
}

}  // namespace korvane::platform
