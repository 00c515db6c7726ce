// A new folder of its own under the temporary folder, named after `prefix`, open to other users as
// a folder made by create_directories is. Process ids tell no two tests apart, since each test may
// run in a process namespace of its own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace korvane::testing {

#ifdef _WIN32
inline std::filesystem::path make_temporary_folder(const std::string& prefix) {
  std::random_device seed;
  for (;;) {
    const auto folder = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(seed()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
}
#else
inline std::filesystem::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  std::filesystem::permissions(pattern, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
  return pattern;
}
#endif

}  // namespace korvane::testing
