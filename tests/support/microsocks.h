// Debian's microsocks on 127.0.0.1 with a user name and password: the remote proxy of the tests.
#pragma once

#include "server_process.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::testing {

class Microsocks {
 public:
  Microsocks(const std::string& user, const std::string& password);

  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  std::optional<ServerProcess> process_;
};

}  // namespace korvane::testing
