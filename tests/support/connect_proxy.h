// An HTTP proxy on 127.0.0.1 that only tunnels: it answers each CONNECT request, relays bytes
// both ways and records the target it was asked for. It plays the user's system proxy.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();

  uint16_t port() const { return port_; }
  // The host and port of every CONNECT request, in arrival order.
  std::vector<std::string> tunnels() const;
  void record(std::string target);

 private:
  struct Io;
  std::unique_ptr<Io> io_;
  uint16_t port_ = 0;
  mutable std::mutex lock_;
  std::vector<std::string> tunnels_;
  std::thread thread_;
};

}  // namespace korvane::testing
