// A temporary home and working folder for one test of the proxy service's files.
#pragma once

#include "platform/home.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::testing {

class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests are named "Test/Case"
    root_ = make_temporary_folder("korvane-" + name);
    home_ = root_ / "home";
    work_ = root_ / "work";
#ifdef _WIN32
    // Windows gives the profile folder whatever the environment says: the tests use the profile
    // of the throw-away Wine prefix, one at a time, and empty it of what they write there.
    home_ = *platform::home_dir();
    remove_written_home();
#else
    if (const char* old_home = std::getenv("HOME")) saved_home_ = old_home;
    ::setenv("HOME", home_.c_str(), 1);
#endif
    std::filesystem::create_directories(home_ / ".kvn");
    std::filesystem::create_directories(work_);
    saved_work_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
  }

  void TearDown() override {
    std::filesystem::current_path(saved_work_);
#ifdef _WIN32
    remove_written_home();
#else
    ::setenv("HOME", saved_home_.c_str(), 1);
#endif
    std::filesystem::remove_all(root_);
  }

  void remove_written_home() const {
    std::filesystem::remove_all(home_ / ".kvn");
    std::filesystem::remove_all(home_ / ".config");
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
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
