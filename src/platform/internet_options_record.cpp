/*
 * Keeps the option numbers passed to internet_set_option in call order, with one mutex guarding
 * both appending and reading.
 */
#include "platform/internet_options_record.h"

#include "platform/internet_options.h"

#include <mutex>

namespace korvane::platform {
namespace {

std::mutex RECORD_LOCK;
std::vector<uint32_t> RECORDED;

}  // namespace

void record_internet_option(uint32_t option) {
  std::lock_guard guard(RECORD_LOCK);
  RECORDED.push_back(option);
}

std::vector<uint32_t> recorded_internet_options_for_test() {
  std::lock_guard guard(RECORD_LOCK);
  // Returned by value while the lock is held, so the caller's copy is unaffected by later records.
  return RECORDED;
}

}  // namespace korvane::platform
