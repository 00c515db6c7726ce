// The system's text for a Win32 error code, and the conversions between the UTF-8 of the portable
// code and the UTF-16 of the system's calls.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// FormatMessageW's text for the code, as UTF-8, without its closing line break.
std::string system_error_text(unsigned long code);
// The text of the calling thread's last error.
std::string last_error_text();

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace korvane::platform
