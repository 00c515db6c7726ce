/*
 * Sets a WinINet option through InternetSetOptionA, then passes the option number to
 * record_internet_option, whether or not the call succeeded.
 */
#include "platform/internet_options.h"

#include "platform/internet_options_record.h"

#include <windows.h>
#include <wininet.h>

namespace korvane::platform {

bool internet_set_option(void* internet, uint32_t option, void* buffer, uint32_t length) {
  const bool done = InternetSetOptionA(internet, option, buffer, length) != FALSE;
  record_internet_option(option);
  return done;
}

}  // namespace korvane::platform
