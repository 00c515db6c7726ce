// Runs a task on the shared runtime and waits for its result, for tests.
#pragma once

#include "runtime/runtime.h"

#include <asio/use_future.hpp>

namespace korvane::testing {

template <class T>
T run_task(asio::awaitable<T> task) {
  return asio::co_spawn(runtime::executor(), std::move(task), asio::use_future).get();
}

}  // namespace korvane::testing
