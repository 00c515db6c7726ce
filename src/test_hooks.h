// Waits that end-to-end tests shorten. Only a build with KORVANE_TEST_HOOKS reads the override
// from the environment; every other build, and a test build without the variable, keeps the value.
#pragma once

#include <chrono>

namespace korvane {

// The whole number of milliseconds in the environment variable `name`, or `value`.
std::chrono::milliseconds test_duration(const char* name, std::chrono::milliseconds value);

}  // namespace korvane
