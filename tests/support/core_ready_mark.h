// The stand-in core's ready mark, which it writes once it listens when its configuration names one:
// which core runs, with which configuration path, on which port.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace korvane::testing {

struct CoreReadyMark {
  uint16_t port = 0;
  std::string executable;  // the core's own executable, as the system loaded it (UTF-8)
  std::string config;      // the configuration path as the core was given it (UTF-8)
};

// The configuration line that asks the core for its mark at `mark`.
inline std::string ready_mark_line(const std::filesystem::path& mark) {
  const std::u8string path = mark.generic_u8string();
  return "ready-mark: '" + std::string(path.begin(), path.end()) + "'\n";
}

// Waits for the mark until it is there, or until `core_runs` says no core runs that could still
// write it; none then.
inline std::optional<CoreReadyMark> wait_for_ready_mark(const std::filesystem::path& mark,
                                                        const std::function<bool()>& core_runs) {
  using namespace std::chrono_literals;
  for (;;) {
    // Looked at before the core, so that a core that wrote its mark and ended still counts.
    const bool running = core_runs();
    if (std::ifstream file{mark, std::ios::binary}) {
      CoreReadyMark read;
      std::string port;
      std::getline(file, port, '\0');
      std::getline(file, read.executable, '\0');
      std::getline(file, read.config, '\0');
      read.port = static_cast<uint16_t>(std::stoi(port));
      return read;
    }
    if (!running) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace korvane::testing
