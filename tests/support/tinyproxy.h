// Debian's tinyproxy on 127.0.0.1 with Basic proxy authorisation: the remote HTTP proxy of the
// tests. It allows CONNECT to any port.
#pragma once

#include "server_process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::testing {

class Tinyproxy {
 public:
  Tinyproxy(const std::string& user, const std::string& password);
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  uint16_t port() const { return port_; }

 private:
  std::filesystem::path folder_;
  uint16_t port_ = 0;
  std::optional<ServerProcess> process_;
};

}  // namespace korvane::testing
