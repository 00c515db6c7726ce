// The record of internet_set_option's calls that recorded_internet_options_for_test reads, kept
// alike by each system's internet_set_option.
#pragma once

#include <cstdint>

namespace korvane::platform {

void record_internet_option(uint32_t option);

}  // namespace korvane::platform
