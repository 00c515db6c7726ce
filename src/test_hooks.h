// Values that end-to-end tests replace: the waits they shorten and the tray image folder they
// point elsewhere. Only a build with KORVANE_TEST_HOOKS reads a replacement from the environment;
// every other build, and a test build without the variable, keeps the given value.
#pragma once

#include <chrono>
#include <filesystem>

namespace korvane {

// The whole number of milliseconds in the environment variable `name`, or `value`.
std::chrono::milliseconds test_duration(const char* name, std::chrono::milliseconds value);

// The absolute folder in the environment variable `name`, or `value`.
std::filesystem::path test_folder(const char* name, std::filesystem::path value);

}  // namespace korvane
