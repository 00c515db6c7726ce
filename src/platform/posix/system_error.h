// The system's text for an error number, as every failed call of this side reports it.
#pragma once

#include <string>

namespace korvane::platform {

std::string system_error_text(int code);

}  // namespace korvane::platform
