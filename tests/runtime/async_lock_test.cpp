/*
 * Tests AsyncLock on a single-threaded io_context. Each coroutine takes the lock by co_awaiting
 * lock() and keeps it while the returned object `held` lives, which is until the coroutine ends.
 * The tasks record events into a shared vector so the test can check the order in which they ran.
 */
#include "runtime/async_lock.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::runtime {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Suspends only the calling coroutine, on a timer bound to its own executor, so the one thread
// goes on running other tasks during the wait.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// One thread: the tasks ask for the lock in the order they were started, and a waiter that held
// the thread would stall everything else.
TEST(AsyncLock, LetsTasksInOneAtATimeInTheOrderTheyAsked) {
  asio::io_context context;
  AsyncLock lock;
  std::vector<std::string> events;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        // `held` is still alive through the 30ms pause, so the lock stays taken until "first lets
        // go" has been recorded.
        auto held = co_await lock.lock();
        events.push_back("first holds");
        co_await pause(30ms);
        events.push_back("first lets go");
      },
      asio::detached);
  // Spawned after the first task and in this order, so on one thread they ask for the lock second,
  // third and fourth, while it is already taken.
  for (const char* name : {"second", "third", "fourth"}) {
    asio::co_spawn(
        context,
        [&, name]() -> asio::awaitable<void> {
          auto held = co_await lock.lock();
          events.push_back(std::string(name) + " holds");
          co_await pause(1ms);
        },
        asio::detached);
  }
  // Takes no lock. Its 5ms pause ends inside the first task's 30ms hold, so it can only run then
  // if the queued waiters are not blocking the thread.
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        co_await pause(5ms);
        events.push_back("bystander runs");
      },
      asio::detached);
  context.run();
  // Traced: first holds at about 0ms, bystander at about 5ms, first lets go at about 30ms, then
  // each waiter in asking order, each after the previous one's 1ms pause.
  EXPECT_THAT(events, ElementsAre("first holds", "bystander runs", "first lets go", "second holds", "third holds",
                                  "fourth holds"));
}

TEST(AsyncLock, IsFreeAgainOnceTheLastHolderLetsGo) {
  asio::io_context context;
  AsyncLock lock;
  int entered = 0;
  for (int round = 0; round < 3; ++round) {
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          auto held = co_await lock.lock();
          ++entered;
        },
        asio::detached);
    // Each round drains the context. restart() is needed because run() leaves it stopped, and a
    // lock still taken from the previous round would keep `entered` below 3.
    context.run();
    context.restart();
  }
  EXPECT_EQ(entered, 3);
}

}  // namespace
}  // namespace korvane::runtime
