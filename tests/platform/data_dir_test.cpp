/*
 * Checks how the data folder is chosen from HOME and XDG_DATA_HOME: each case sets or clears both
 * variables in this process, then compares what data_dir() returns with the expected path, or with
 * none.
 */
#include "platform/home.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane::platform {
namespace {

struct DataDirCase {
  const char* home;       // null: unset
  const char* data_home;  // null: unset
  std::optional<std::filesystem::path> expected;
};

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, IsTheAbsoluteXdgDataHomeElseTheSharedFolderUnderHome) {
  const auto& param = GetParam();
  // Both variables are set or cleared in every case, so no value carries over from the test's own
  // environment or from an earlier case.
  param.home ? ::setenv("HOME", param.home, 1) : ::unsetenv("HOME");
  param.data_home ? ::setenv("XDG_DATA_HOME", param.data_home, 1) : ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_dir(), param.expected);
}

// An absolute XDG_DATA_HOME wins even with HOME unset; an empty or relative one falls back to
// .local/share under HOME; with neither variable there is no folder.
INSTANTIATE_TEST_SUITE_P(Environments, DataDir,
                         ::testing::Values(DataDirCase{"/home/ann", "/data/ann", "/data/ann"},
                                           DataDirCase{"/home/ann", nullptr, "/home/ann/.local/share"},
                                           DataDirCase{"/home/ann", "", "/home/ann/.local/share"},
                                           DataDirCase{"/home/ann", "relative/share", "/home/ann/.local/share"},
                                           DataDirCase{nullptr, "/data/ann", "/data/ann"},
                                           DataDirCase{nullptr, nullptr, std::nullopt}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace korvane::platform
