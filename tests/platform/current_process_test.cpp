#include "platform/current_process.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(CurrentProcess, ArgumentsAreThoseTheProcessWasStartedWith) {
  EXPECT_EQ(process_arguments(), ::testing::internal::GetArgvs());
}

}  // namespace
}  // namespace korvane::platform
