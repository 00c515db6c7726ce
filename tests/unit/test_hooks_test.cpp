#include "test_durations.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// The test build has the hooks on; a variable no other test reads.
constexpr const char* kName = "KORVANE_TEST_DURATIONS_PROBE_MS";

TEST(TestDuration, KeepsTheValueWithoutTheVariable) {
  ::unsetenv(kName);
  EXPECT_EQ(test_duration(kName, 2000ms), 2000ms);
}

TEST(TestDuration, TakesWholeMillisecondsFromTheVariableAndIgnoresAnythingElse) {
  ::setenv(kName, "150", 1);
  EXPECT_EQ(test_duration(kName, 2000ms), 150ms);
  for (const char* text : {"", "1.5", "-3", "20s", "x"}) {
    ::setenv(kName, text, 1);
    EXPECT_EQ(test_duration(kName, 2000ms), 2000ms) << text;
  }
  ::unsetenv(kName);
}

}  // namespace
}  // namespace korvane
