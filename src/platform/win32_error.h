// Win32 status codes that the platform layer reports, and the system's text for each.
#pragma once

#include <string>

namespace korvane::platform {

using Win32Status = long;

inline constexpr Win32Status STATUS_OK = 0;                     // ERROR_SUCCESS
inline constexpr Win32Status STATUS_FILE_NOT_FOUND = 2;         // ERROR_FILE_NOT_FOUND
inline constexpr Win32Status STATUS_REGISTRY_CORRUPT = 1009;    // ERROR_BADDB
inline constexpr Win32Status STATUS_REGISTRY_IO_FAILED = 1016;  // ERROR_REGISTRY_IO_FAILED

// The text FormatMessage gives for the code, without its line break.
std::string win32_error_text(Win32Status status);

}  // namespace korvane::platform
