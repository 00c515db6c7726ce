/*
 * Gives a Win32 status code's text through system_error_text.
 */
#include "platform/win32_error.h"

#include "system_error.h"

namespace korvane::platform {

std::string win32_error_text(Win32Status status) { return system_error_text(static_cast<unsigned long>(status)); }

}  // namespace korvane::platform
