// Two tasks run side by side within the calling task, as one joined future.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <utility>

namespace korvane::runtime {

// Both tasks share one strand, so they never run at the same moment: the first runs until it
// first waits (or ends), then the second. Yields both results, in that order, once both ended;
// a failure of one does not stop the other.
template <class A, class B>
asio::awaitable<std::pair<A, B>> side_by_side(asio::awaitable<A> first, asio::awaitable<B> second) {
  using asio::experimental::deferred;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // Both are started from within the strand: started from outside, the first would run at once and
  // a wait of it that ended quickly could resume it on another worker before the second began.
  co_await asio::dispatch(strand, asio::use_awaitable);
  auto [order, first_failure, first_result, second_failure, second_result] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, std::move(first), deferred),
                                                       asio::co_spawn(strand, std::move(second), deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  if (first_failure) std::rethrow_exception(first_failure);
  if (second_failure) std::rethrow_exception(second_failure);
  co_return std::pair<A, B>{std::move(first_result), std::move(second_result)};
}

}  // namespace korvane::runtime
