// A thread with a stack of a chosen size, for work that needs more than the system gives a thread
// by default.
#pragma once

#include "op_result.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace korvane::platform {

// Runs `body` on a new thread named `name` (as the system's tools show it) with a stack of
// `stack_size` bytes, and waits for its end. The error is the system's text for why the thread
// could not be created; `body` then never runs.
OpResult<> run_on_thread(std::string_view name, size_t stack_size, const std::function<void()>& body);

}  // namespace korvane::platform
