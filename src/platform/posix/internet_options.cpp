/*
 * Records each option number and reports success, ignoring the handle and buffer.
 */
#include "platform/internet_options.h"

#include "platform/internet_options_record.h"

namespace korvane::platform {

bool internet_set_option(void*, uint32_t option, void*, uint32_t) {
  record_internet_option(option);
  return true;
}

}  // namespace korvane::platform
