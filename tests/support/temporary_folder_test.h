// A test with a new empty folder of its own, named after its test suite and removed after it.
#pragma once

#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace korvane::testing {

class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    std::replace(suite.begin(), suite.end(), '/', '_');  // parameterised suites are named "Cases/Suite"
    folder_ = make_temporary_folder("korvane-" + suite);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

}  // namespace korvane::testing
