/*
 * Tests test_duration and test_folder. Each reads an override from the named environment variable
 * and returns the default when there is none or it is refused. Each test sets one probe variable
 * and unsets it at the end.
 */
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// The test build has the hooks on; a variable no other test reads.
constexpr const char* NAME = "KORVANE_TEST_HOOKS_PROBE";

TEST(TestHooks, KeepTheValueWithoutTheVariable) {
  ::unsetenv(NAME);
  EXPECT_EQ(test_duration(NAME, 2000ms), 2000ms);
  EXPECT_EQ(test_folder(NAME, "/opt/korvane"), "/opt/korvane");
}

// Only plain unsigned digits are taken as milliseconds. Empty text, a fraction, a sign or a unit
// falls back to 2000ms.
TEST(TestHooks, TakeWholeMillisecondsAndIgnoreAnythingElse) {
  ::setenv(NAME, "150", 1);
  EXPECT_EQ(test_duration(NAME, 2000ms), 150ms);
  for (const char* text : {"", "1.5", "-3", "20s", "x"}) {
    ::setenv(NAME, text, 1);
    EXPECT_EQ(test_duration(NAME, 2000ms), 2000ms) << text;
  }
  ::unsetenv(NAME);
}

// A relative path is refused and the default is kept.
TEST(TestHooks, TakeOnlyAnAbsoluteFolder) {
  ::setenv(NAME, "/tmp/elsewhere", 1);
  EXPECT_EQ(test_folder(NAME, "/opt/korvane"), "/tmp/elsewhere");
  ::setenv(NAME, "relative/icons", 1);
  EXPECT_EQ(test_folder(NAME, "/opt/korvane"), "/opt/korvane");
  ::unsetenv(NAME);
}

}  // namespace
}  // namespace korvane
