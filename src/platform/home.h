// The user-profile folder and the per-user data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace korvane::platform {

// None when the system knows no home folder for the user.
std::optional<std::filesystem::path> home_dir();

// Where per-user application data lives: $XDG_DATA_HOME, else ~/.local/share; none without either.
std::optional<std::filesystem::path> data_dir();

}  // namespace korvane::platform
