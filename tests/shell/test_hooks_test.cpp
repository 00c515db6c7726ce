#include "test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// The test build has the hooks on; a variable no other test reads.
constexpr const char* kName = "KORVANE_TEST_HOOKS_PROBE";

TEST(TestHooks, KeepTheValueWithoutTheVariable) {
  ::unsetenv(kName);
  EXPECT_EQ(test_duration(kName, 2000ms), 2000ms);
  EXPECT_EQ(test_folder(kName, "/opt/korvane"), "/opt/korvane");
}

TEST(TestHooks, TakeWholeMillisecondsAndIgnoreAnythingElse) {
  ::setenv(kName, "150", 1);
  EXPECT_EQ(test_duration(kName, 2000ms), 150ms);
  for (const char* text : {"", "1.5", "-3", "20s", "x"}) {
    ::setenv(kName, text, 1);
    EXPECT_EQ(test_duration(kName, 2000ms), 2000ms) << text;
  }
  ::unsetenv(kName);
}

TEST(TestHooks, TakeOnlyAnAbsoluteFolder) {
  ::setenv(kName, "/tmp/elsewhere", 1);
  EXPECT_EQ(test_folder(kName, "/opt/korvane"), "/tmp/elsewhere");
  ::setenv(kName, "relative/icons", 1);
  EXPECT_EQ(test_folder(kName, "/opt/korvane"), "/opt/korvane");
  ::unsetenv(kName);
}

}  // namespace
}  // namespace korvane
