/*
 * Takes the home folder from $HOME, and the data folder from an absolute $XDG_DATA_HOME, else
 * ~/.local/share.
 */
#include "platform/home.h"

#include <cstdlib>

namespace korvane::platform {

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty $HOME counts as no home folder at all.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> data_dir() {
  // The base directory spec ignores a relative $XDG_DATA_HOME.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home == '/') return std::filesystem::path(data_home);
  // Without a home folder there is no fallback either, so no data folder.
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

}  // namespace korvane::platform
