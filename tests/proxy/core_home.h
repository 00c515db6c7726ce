// The home of the connect tests: the stand-in core installed as .kvn/kvn.exe, a core
// configuration, and every core ended again when the test is over.
#pragma once

#include "descriptors.h"
#include "microsocks.h"
#include "platform/task_kill.h"
#include "ports/ports.h"
#include "service_home.h"
#include "settings.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace korvane::testing {

using namespace std::chrono_literals;

class CoreHome : public ServiceHome {
 protected:
  void SetUp() override {
    ServiceHome::SetUp();
    std::filesystem::copy_file(KORVANE_STAND_IN_CORE, core_path());
    write(config_path(), core_config());
  }

  void TearDown() override {
    platform::taskkill_image("kvn.exe");
    ServiceHome::TearDown();
  }

  // Runs `code` with root's rights when the process has them.
  static bool as_root(const std::function<void()>& code) {
    const uid_t own = ::geteuid();
    if (::seteuid(0) != 0) return false;
    code();
    return ::seteuid(own) == 0;
  }

  std::filesystem::path core_path() const { return home_ / ".kvn" / "kvn.exe"; }

  // A host that a DIRECT rule names; the configuration pins it to the loopback address.
  static std::string direct_host() { return "direct." + std::string(settings::SITE_KEYWORD) + ".test"; }

  // As the file server would deliver it: one upstream entry, a pinned host, rules to be replaced.
  static std::string core_config() {
    // clang-format off
    return "mixed-port: " + std::to_string(MIXED_PORT.get()) +
           "\n"
           "allow-lan: false\n"
           "hosts:\n"
           "  " + direct_host() + ": 127.0.0.1\n"
           "proxies:\n"
           "  - name: socks\n"
           "    type: socks5\n"
           "    server: 192.0.2.1\n"
           "    port: 1080\n"
           "rules:\n"
           "  - MATCH,socks\n";
    // clang-format on
  }

  static bool core_running() { return accepts_connections(static_cast<uint16_t>(MIXED_PORT.get())); }

  // Whether a kvn.exe process runs (in the test's own process namespace), listening or not.
  static bool a_core_process_runs() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      if (std::filesystem::read_symlink(entry.path() / "exe", error).filename() == "kvn.exe") return true;
    }
    return false;
  }

  static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

}  // namespace korvane::testing
