/*
 * Runs a tunnelling-only HTTP proxy on its own thread. The constructor binds a loopback acceptor,
 * spawns accept_loop and runs the io_context on a thread. For each accepted client, tunnel reads
 * the request head, records the target through record, then resolves and connects upstream. It
 * answers 200 or 502 and then pumps bytes both ways. record runs on the proxy thread while tests
 * call tunnels from theirs, so tunnels_ is shared under lock_.
 */
#include "connect_proxy.h"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace korvane::testing {

using asio::ip::tcp;

struct ConnectProxy::Io {
  asio::io_context context;
  // Port 0 has the system pick a free port, which the constructor reads back into port_.
  tcp::acceptor acceptor{context, {asio::ip::address_v4::loopback(), 0}};
};

namespace {

// Completion token that hands each awaited operation's error back as the first tuple element
// instead of throwing, so a failed read or write just ends the coroutine.
constexpr auto NO_THROW = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  char buffer[16384];
  for (;;) {
    auto [read_error, size] = co_await from.async_read_some(asio::buffer(buffer), NO_THROW);
    if (read_error) break;
    auto [write_error, written] = co_await asio::async_write(to, asio::buffer(buffer, size), NO_THROW);
    if (write_error) break;
  }
  asio::error_code ignored;
  // Half-closes the destination once the source ends or fails, so its peer sees end of stream
  // while the opposite pump may still carry data.
  to.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> tunnel(ConnectProxy& proxy, tcp::socket client) {
  std::string head;
  auto [read_error, size] =
      co_await asio::async_read_until(client, asio::dynamic_buffer(head, 65536), "\r\n\r\n", NO_THROW);
  if (read_error || !head.starts_with("CONNECT ")) co_return;
  // The target runs from after "CONNECT " to the next blank: "CONNECT host:443 HTTP/1.1" gives
  // "host:443".
  const std::string target = head.substr(8, head.find(' ', 8) - 8);
  proxy.record(target);
  const auto colon = target.rfind(':');
  tcp::resolver resolver(client.get_executor());
  auto [resolve_error, addresses] =
      co_await resolver.async_resolve(target.substr(0, colon), target.substr(colon + 1), NO_THROW);
  tcp::socket upstream(client.get_executor());
  if (!resolve_error) {
    auto [connect_error, endpoint] = co_await asio::async_connect(upstream, addresses, NO_THROW);
    resolve_error = connect_error;
  }
  const std::string answer =
      resolve_error ? "HTTP/1.1 502 Bad Gateway\r\n\r\n" : "HTTP/1.1 200 Connection Established\r\n\r\n";
  auto [write_error, written] = co_await asio::async_write(client, asio::buffer(answer), NO_THROW);
  if (resolve_error || write_error) co_return;
  using namespace asio::experimental::awaitable_operators;
  co_await (pump(client, upstream) && pump(upstream, client));
}

asio::awaitable<void> accept_loop(ConnectProxy& proxy, tcp::acceptor& acceptor) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(NO_THROW);
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), tunnel(proxy, std::move(socket)), asio::detached);
  }
}

}  // namespace

ConnectProxy::ConnectProxy() : io_(std::make_unique<Io>()) {
  port_ = io_->acceptor.local_endpoint().port();
  asio::co_spawn(io_->context, accept_loop(*this, io_->acceptor), asio::detached);
  thread_ = std::thread([this] { io_->context.run(); });
}

ConnectProxy::~ConnectProxy() {
  io_->context.stop();
  thread_.join();
}

std::vector<std::string> ConnectProxy::tunnels() const {
  std::lock_guard guard(lock_);
  return tunnels_;
}

void ConnectProxy::record(std::string target) {
  std::lock_guard guard(lock_);
  tunnels_.push_back(std::move(target));
}

}  // namespace korvane::testing
