#include "ports/ports.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <random>
#include <system_error>

namespace korvane {
namespace {

constexpr int PROBES = 10;

std::mt19937& thread_random() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

// Binds a listener without address reuse and releases it at once. A probe that cannot even be
// made (its I/O context and listener need descriptors too) counts as a taken port.
bool can_bind_loopback(uint16_t port) {
  try {
    asio::io_context context;
    asio::ip::tcp::acceptor listener(context);
    asio::error_code error;
    listener.open(asio::ip::tcp::v4(), error);
    if (!error) listener.bind({asio::ip::address_v4::loopback(), port}, error);
    if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
    return !error;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

uint32_t find_free_port(uint16_t min, uint16_t max, uint32_t fallback) {
  std::uniform_int_distribution<uint32_t> draw(min, max);
  for (int attempt = 0; attempt < PROBES; ++attempt) {
    const auto port = static_cast<uint16_t>(draw(thread_random()));
    if (can_bind_loopback(port)) return port;
  }
  return fallback;
}

uint32_t init_dial_port() { return find_free_port(20000, 29999, 20080); }

uint32_t init_mixed_port() { return find_free_port(10000, 19999, 10080); }

constinit LazyPort DIAL_PORT{init_dial_port};
constinit LazyPort MIXED_PORT{init_mixed_port};

}  // namespace korvane
