// A small HTTP or HTTPS server on 127.0.0.1 that answers GET requests from a table of paths.
// It plays the service's file server (HTTPS) and the internet behind the proxies (HTTP).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

class LoopbackServer {
 public:
  // Plain HTTP; with cert_dir, HTTPS with a fresh self-signed certificate for 127.0.0.1 kept there.
  explicit LoopbackServer(std::optional<std::filesystem::path> cert_dir = std::nullopt);
  ~LoopbackServer();

  // Paths without a route are answered with 404.
  void route(const std::string& path, int status, const std::string& body);
  // The path is answered with exactly `bytes`, a head and a cut body for instance; then the
  // connection ends, over HTTPS with TLS's closing alert when `tls_close`, else without it.
  void route_raw(const std::string& path, const std::string& bytes, bool tls_close);
  // The path's answer never comes: its connection stays open until the server ends.
  void hold(const std::string& path);
  // The answers of these paths wait until each of them has been requested, so a client gets any
  // of them only after it has sent all those requests.
  void answer_together(const std::vector<std::string>& paths);

  uint16_t port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The certificate that a client must trust to reach the HTTPS server.
  std::filesystem::path ca_file() const { return ca_file_; }
  // Every request line's path, in arrival order.
  std::vector<std::string> requested_paths() const;

  enum class Wait { none, for_the_others, forever };
  struct Answer {
    int status = 0;
    std::string body{};
    std::optional<std::string> raw{};
    bool tls_close = true;
    Wait wait = Wait::none;
  };
  // Called on the server's own thread.
  Answer answer_for(const std::string& path);

  struct Io;

 private:
  std::unique_ptr<Io> io_;
  std::filesystem::path ca_file_;
  uint16_t port_ = 0;
  mutable std::mutex lock_;
  std::map<std::string, Answer> routes_;
  std::vector<std::string> requested_;
  std::set<std::string> held_;
  std::set<std::string> awaited_;  // of the paths answered together, those not yet requested
  std::thread thread_;
};

}  // namespace korvane::testing
