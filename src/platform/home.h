// The user-profile folder: the home folder of the user running the program.
#pragma once

#include <filesystem>
#include <optional>

namespace korvane::platform {

// None when the system knows no home folder for the user.
std::optional<std::filesystem::path> home_dir();

}  // namespace korvane::platform
