#include "run_task.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace korvane::runtime {
namespace {

bool on_a_runtime_worker() { return context().get_executor().running_in_this_thread(); }

asio::awaitable<std::pair<bool, bool>> where_it_ran() {
  const bool during = co_await run_blocking(on_a_runtime_worker);
  co_return std::pair{during, on_a_runtime_worker()};
}

// A blocking call (a name lookup, a file operation) that held a runtime worker would stall the
// relay's connections whenever a few of them block at once.
TEST(RunBlocking, TheCallRunsOffTheRuntimesWorkersAndTheTaskGoesOnOnThem) {
  const auto [during, after] = testing::run_task(where_it_ran());
  EXPECT_FALSE(during);
  EXPECT_TRUE(after);
}

std::string refuse() { throw std::runtime_error("refused"); }

asio::awaitable<std::string> failure_seen_by_the_task() {
  try {
    co_return co_await run_blocking(refuse);
  } catch (const std::runtime_error& failure) {
    co_return std::string("caught ") + failure.what();
  }
}

TEST(RunBlocking, ACallThatThrowsResumesTheTaskWithItsException) {
  EXPECT_EQ(testing::run_task(failure_seen_by_the_task()), "caught refused");
}

}  // namespace
}  // namespace korvane::runtime
