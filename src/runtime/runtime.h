// The shared multi-threaded asynchronous runtime that every background task runs on.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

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

// Runs a blocking call on the blocking pool and resumes the awaiting task with its result, on the
// task's own executor. The call is handed to the pool explicitly: a coroutine that merely posts
// itself to another executor resumes on its own, and the call would block a runtime worker.
// Pass a named callable: g++ 12 destroys a lambda temporary whose captures own memory twice when
// it is created inside a co_await expression.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(F work) {
  using R = std::invoke_result_t<F>;
  using Outcome = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  // A call that throws resumes the task with its exception, as if it had run inline.
  std::optional<Outcome> outcome =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<Outcome>)>(
          [](auto handler, F work) {
            asio::post(blocking_executor(), [handler = std::move(handler), work = std::move(work)]() mutable {
              std::exception_ptr failure;
              std::optional<Outcome> result;
              try {
                if constexpr (std::is_void_v<R>) {
                  work();
                  result.emplace();
                } else {
                  result.emplace(work());
                }
              } catch (...) {
                failure = std::current_exception();
              }
              auto home = asio::get_associated_executor(handler);
              asio::post(home, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
              });
            });
          },
          asio::use_awaitable, std::move(work));
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

}  // namespace korvane::runtime
