/*
 * Turns an error number into its message through std::system_category.
 */
#include "system_error.h"

#include <system_error>

namespace korvane::platform {

std::string system_error_text(int code) { return std::error_code(code, std::system_category()).message(); }

}  // namespace korvane::platform
