#include "runtime/side_by_side.h"

#include "run_task.h"

#include <asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace korvane::runtime {
namespace {

using ::testing::ElementsAre;

struct Events {
  std::mutex lock;
  std::vector<std::string> seen;
  void add(std::string event) {
    std::lock_guard guard(lock);
    seen.push_back(std::move(event));
  }
};

// Its wait ends at once: another worker of the shared runtime takes up the completion while the
// second task may not have begun yet.
asio::awaitable<int> waits_once(Events& events) {
  events.add("first waits");
  co_await asio::post(executor(), asio::use_awaitable);
  events.add("first resumes");
  co_return 1;
}

asio::awaitable<int> never_waits(Events& events) {
  events.add("second runs");
  co_return 2;
}

// As one joined future polls its parts: the first until it waits, then the second, and only then
// whatever the first's wait brought. Repeated, since the fault was a narrow race between workers.
TEST(SideBySide, TheSecondRunsBeforeTheFirstResumesFromAWaitThatEndedAtOnce) {
  for (int round = 0; round < 2000; ++round) {
    Events events;
    const auto [first, second] = testing::run_task(side_by_side(waits_once(events), never_waits(events)));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    ASSERT_THAT(events.seen, ElementsAre("first waits", "second runs", "first resumes")) << "round " << round;
  }
}

}  // namespace
}  // namespace korvane::runtime
