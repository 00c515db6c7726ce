/*
 * Tests run_on_thread, which runs a body on a new thread with a given name and stack size: the
 * body records what it sees of its own thread, and the tests check that it ran on another thread,
 * with at least the stack asked for and the name, and that a thread that cannot start runs
 * nothing.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <string>
#include <thread>

namespace korvane::platform {
namespace {

// More than the 8 MiB a thread gets by default, so that only the attribute can give it.
constexpr size_t STACK = 24 * 1024 * 1024;

// What the body saw of the thread it ran on.
struct Seen {
  bool ran = false;
  std::thread::id thread;
  size_t stack_size = 0;
  std::string name;
};

Seen run_and_look(std::string_view name, size_t stack_size) {
  Seen seen;
  // The body fills seen by reference, and seen is read once run_on_thread returns, so the body
  // must have ended by then.
  const auto started = run_on_thread(name, stack_size, [&] {
    seen.ran = true;
    seen.thread = std::this_thread::get_id();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &seen.stack_size);
    pthread_attr_destroy(&attributes);
    std::array<char, 16> text{};
    pthread_getname_np(pthread_self(), text.data(), text.size());
    seen.name = text.data();
  });
  EXPECT_TRUE(started) << started.error();
  return seen;
}

TEST(RunOnThread, RunsTheBodyToItsEndOnANamedThreadWithTheStackAskedFor) {
  const Seen seen = run_and_look("create-app-ctx", STACK);
  EXPECT_TRUE(seen.ran);
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  // Checked as at least the size asked for, since the size reported for the thread may be rounded
  // up.
  EXPECT_GE(seen.stack_size, STACK);
  EXPECT_EQ(seen.name, "create-app-ctx");
}

TEST(RunOnThread, ANameLongerThanTheSystemKeepsIsCut) {
  // A thread name keeps at most 15 characters plus its terminator, so the 29 letters become their
  // first 15.
  EXPECT_EQ(run_and_look("a-thread-name-of-many-letters", STACK).name, "a-thread-name-o");
}

TEST(RunOnThread, AStackTheSystemCannotGiveFailsWithItsTextAndRunsNothing) {
  bool ran = false;
  // A stack of 2^62 bytes cannot be given, so the start fails with the system's text for EAGAIN
  // and the body must never run.
  const auto started = run_on_thread("too-large", size_t{1} << 62, [&] { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace korvane::platform
