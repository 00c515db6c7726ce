// A temporary home and working folder for one test of the proxy service's files.
#pragma once

#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::testing {

// Each test gets a fresh root named after it, with home and work folders inside; SetUp points HOME
// at home and the working folder at work, and TearDown restores both before deleting the root.
class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests are named "Test/Case"
    root_ = make_temporary_folder("korvane-" + name);
    home_ = root_ / "home";
    work_ = root_ / "work";
    // .kvn is made up front so that config_path's folder exists before a test writes there.
    std::filesystem::create_directories(home_ / ".kvn");
    std::filesystem::create_directories(work_);
    // With HOME unset, saved_home_ stays empty and TearDown sets HOME to the empty string.
    if (const char* old_home = std::getenv("HOME")) saved_home_ = old_home;
    ::setenv("HOME", home_.c_str(), 1);
    saved_work_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
  }

  void TearDown() override {
    // The working folder is moved back first because the current one lies inside root_.
    std::filesystem::current_path(saved_work_);
    ::setenv("HOME", saved_home_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // trunc replaces earlier contents, and missing parent folders are created first.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::filesystem::path config_path() const { return home_ / ".kvn" / "config.yaml"; }

  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path work_;

 private:
  std::string saved_home_;
  std::filesystem::path saved_work_;
};

}  // namespace korvane::testing
