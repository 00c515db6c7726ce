// WinINet's InternetSetOptionA, as far as the system-proxy code uses it: telling the system that
// the internet settings changed. Off Windows nothing listens, so each call is recorded instead.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane::platform {

inline constexpr uint32_t OPTION_SETTINGS_CHANGED = 39;  // INTERNET_OPTION_SETTINGS_CHANGED
inline constexpr uint32_t OPTION_REFRESH = 37;           // INTERNET_OPTION_REFRESH

bool internet_set_option(void* internet, uint32_t option, void* buffer, uint32_t length);

// The options of every call so far in this process, oldest first.
std::vector<uint32_t> recorded_internet_options_for_test();

}  // namespace korvane::platform
