// A temporary home (with a blank in its path, as many Windows user folders have), working folder
// and data folder for tests of the connect and disconnect sequences, with the registry store's
// values of the internet settings key.
#pragma once

#include "config_test_support.h"
#include "platform/registry.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace korvane::testing {

inline constexpr const char* INTERNET_SETTINGS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* PROXY_BYPASS = "localhost;127.0.0.1;10.*;172.*;192.*";

class ServiceHome : public TemporaryHome {
 protected:
  void SetUp() override {
    TemporaryHome::SetUp();
    home_ = root_ / "home folder";
    std::filesystem::create_directories(home_ / ".kvn");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }

  // Each value as the store shows it: {"type": "REG_SZ" or "REG_DWORD", "data": ...}.
  static nlohmann::json internet_settings() {
    const auto path = platform::registry_store_path_for_test();
    if (!path || !std::filesystem::exists(*path)) return nlohmann::json::object();
    return nlohmann::json::parse(read(*path)).value(INTERNET_SETTINGS_KEY, nlohmann::json::object());
  }

  static nlohmann::json text_value(const std::string& text) { return {{"type", "REG_SZ"}, {"data", text}}; }
  static nlohmann::json dword_value(uint32_t value) { return {{"type", "REG_DWORD"}, {"data", value}}; }
};

}  // namespace korvane::testing
