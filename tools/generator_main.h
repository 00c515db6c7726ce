// The frame of a generator's main: a failure is printed after the generator's name and fails the
// build step.
#pragma once

#include <functional>
#include <string_view>

namespace korvane::tools {

// Runs `generate`; 0 once it returns, 1 when it throws.
int run_generator(std::string_view name, const std::function<void()>& generate);

}  // namespace korvane::tools
