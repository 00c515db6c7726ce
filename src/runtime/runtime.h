// The shared multi-threaded asynchronous runtime that every background task runs on.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <type_traits>

namespace korvane::runtime {

// The process-wide io_context; its worker threads start on first use and run until the process ends.
asio::io_context& context();
asio::any_io_executor executor();

// The pool on which blocking calls run, so that they never stall the runtime's workers.
asio::any_io_executor blocking_executor();

void report_task_failure(std::exception_ptr failure);

// Starts a task on the given executor (a strand, say) and lets it run; its handle is not kept.
// An exception escaping the task is printed.
template <class T>
void spawn(asio::any_io_executor on, asio::awaitable<T> task) {
  asio::co_spawn(std::move(on), std::move(task), [](std::exception_ptr failure, auto&&...) {
    if (failure) report_task_failure(failure);
  });
}

// Starts a task on the shared runtime and lets it run.
template <class T>
void spawn(asio::awaitable<T> task) {
  spawn(executor(), std::move(task));
}

// Runs a blocking call on the blocking pool and resumes the awaiting task with its result.
// Pass a named callable: g++ 12 destroys a lambda temporary whose captures own memory twice when
// it is created inside a co_await expression.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(F work) {
  using R = std::invoke_result_t<F>;
  auto home = co_await asio::this_coro::executor;
  co_await asio::post(blocking_executor(), asio::use_awaitable);
  if constexpr (std::is_void_v<R>) {
    work();
    co_await asio::post(home, asio::use_awaitable);
  } else {
    R result = work();
    co_await asio::post(home, asio::use_awaitable);
    co_return result;
  }
}

}  // namespace korvane::runtime
