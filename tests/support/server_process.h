// A server program of the system (microsocks, tinyproxy) run for a test: started quietly, waited
// for until it accepts on 127.0.0.1:port, ended with the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::testing {

class ServerProcess {
 public:
  ServerProcess(std::vector<std::string> args, uint16_t port);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

 private:
  int pid_ = -1;
};

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts_connections(uint16_t port);

}  // namespace korvane::testing
