// Debian's microsocks on 127.0.0.1 with a user name and password: the remote proxy of the tests.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::testing {

class Microsocks {
 public:
  Microsocks(const std::string& user, const std::string& password);
  ~Microsocks();
  Microsocks(const Microsocks&) = delete;
  Microsocks& operator=(const Microsocks&) = delete;

  uint16_t port() const { return port_; }

 private:
  int pid_ = -1;
  uint16_t port_ = 0;
};

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts_connections(uint16_t port);

}  // namespace korvane::testing
