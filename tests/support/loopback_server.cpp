/*
 * Serves HTTP or HTTPS on a loopback port from one io_context thread. accept_loop spawns a
 * coroutine per connection, and serve_tls first does the TLS handshake. answer reads the request
 * head, asks answer_for for the reply under lock_ and writes it. answer_for also logs each path
 * and decides whether the reply waits. Held paths wait on the never timer until the context stops.
 * answer_together paths wait on the gate timer, which the last awaited request cancels to release
 * them all. Routes, holds and gates are set from the test thread, so every table is guarded by
 * lock_.
 */
#include "loopback_server.h"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>

#include <cstdlib>
#include <stdexcept>

namespace korvane::testing {

using asio::ip::tcp;

struct LoopbackServer::Io {
  asio::io_context context;
  tcp::acceptor acceptor{context, {asio::ip::address_v4::loopback(), 0}};
  // Set only when a certificate directory was given; accept_loop picks TLS or plain for each
  // connection by whether it holds a context.
  std::optional<asio::ssl::context> tls;
  // Waits that only the server's end (or, for the gate, the last of the awaited requests) ends.
  asio::steady_timer never{context, asio::steady_timer::time_point::max()};
  // Cancelling a timer ends every pending wait on it, which is how the gate frees all waiting
  // answers at once.
  asio::steady_timer gate{context, asio::steady_timer::time_point::max()};
};

namespace {

// Only 200 and 404 get their usual reason phrase; any other status is sent with "Status".
std::string reason(int status) { return status == 200 ? "OK" : status == 404 ? "Not Found" : "Status"; }

// Whether the connection is to end with TLS's closing alert.
template <class Stream>
asio::awaitable<bool> answer(LoopbackServer& server, LoopbackServer::Io& io, Stream& stream) {
  std::string head;
  auto [error, size] = co_await asio::async_read_until(stream, asio::dynamic_buffer(head, 65536), "\r\n\r\n",
                                                       asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return true;
  // The path lies between the first two blanks of the request line, e.g. "GET /a HTTP/1.1" gives
  // "/a".
  const auto first = head.find(' ');
  const auto second = head.find(' ', first + 1);
  const auto reply = server.answer_for(head.substr(first + 1, second - first - 1));
  if (reply.wait != LoopbackServer::Wait::none) {
    auto& until = reply.wait == LoopbackServer::Wait::forever ? io.never : io.gate;
    // The wait's error is ignored: cancellation by the last awaited request is the normal way out.
    co_await until.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  const std::string response = reply.raw ? *reply.raw
                                         : "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                                               "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                               "\r\nConnection: close\r\n\r\n" + reply.body;
  co_await asio::async_write(stream, asio::buffer(response), asio::experimental::as_tuple(asio::use_awaitable));
  co_return reply.tls_close;
}

asio::awaitable<void> serve_plain(LoopbackServer& server, LoopbackServer::Io& io, tcp::socket socket) {
  co_await answer(server, io, socket);
}

asio::awaitable<void> serve_tls(LoopbackServer& server, LoopbackServer::Io& io, tcp::socket socket) {
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *io.tls);
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                 asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return;
  if (co_await answer(server, io, stream))
    co_await stream.async_shutdown(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_loop(LoopbackServer& server, LoopbackServer::Io& io) {
  for (;;) {
    auto [error, socket] = co_await io.acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return;
    if (io.tls) {
      asio::co_spawn(io.context, serve_tls(server, io, std::move(socket)), asio::detached);
    } else {
      asio::co_spawn(io.context, serve_plain(server, io, std::move(socket)), asio::detached);
    }
  }
}

void make_certificate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' 2>/dev/null";
  // openssl must be on the PATH, since std::system runs it through the shell; a failing run ends
  // the constructor with an exception.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificate");
}

}  // namespace

LoopbackServer::LoopbackServer(std::optional<std::filesystem::path> cert_dir) : io_(std::make_unique<Io>()) {
  port_ = io_->acceptor.local_endpoint().port();
  if (cert_dir) {
    make_certificate(*cert_dir);
    ca_file_ = *cert_dir / "cert.pem";
    io_->tls.emplace(asio::ssl::context::tls_server);
    io_->tls->use_certificate_chain_file(ca_file_.string());
    io_->tls->use_private_key_file((*cert_dir / "key.pem").string(), asio::ssl::context::pem);
  }
  asio::co_spawn(io_->context, accept_loop(*this, *io_), asio::detached);
  thread_ = std::thread([this] { io_->context.run(); });
}

LoopbackServer::~LoopbackServer() {
  io_->context.stop();
  thread_.join();
}

void LoopbackServer::route(const std::string& path, int status, const std::string& body) {
  std::lock_guard guard(lock_);
  routes_[path] = {status, body};
}

void LoopbackServer::route_raw(const std::string& path, const std::string& bytes, bool tls_close) {
  std::lock_guard guard(lock_);
  routes_[path] = {0, {}, bytes, tls_close};
}

void LoopbackServer::hold(const std::string& path) {
  std::lock_guard guard(lock_);
  held_.insert(path);
}

void LoopbackServer::answer_together(const std::vector<std::string>& paths) {
  std::lock_guard guard(lock_);
  awaited_.insert(paths.begin(), paths.end());
}

std::vector<std::string> LoopbackServer::requested_paths() const {
  std::lock_guard guard(lock_);
  return requested_;
}

LoopbackServer::Answer LoopbackServer::answer_for(const std::string& path) {
  std::lock_guard guard(lock_);
  requested_.push_back(path);
  const auto found = routes_.find(path);
  // Unrouted paths get 404 with body "not found" and a TLS closing alert.
  Answer reply = found != routes_.end() ? found->second : Answer{404, "not found", std::nullopt, true};
  if (held_.contains(path)) {
    reply.wait = Wait::forever;
  } else if (awaited_.erase(path) != 0) {
    if (awaited_.empty()) {
      // The last awaited path is answered without waiting and cancels the gate, releasing the
      // others; e.g. with {/a, /b}, /a waits, then /b erases the last entry and frees /a.
      io_->gate.cancel();
    } else {
      reply.wait = Wait::for_the_others;
    }
  }
  return reply;
}

}  // namespace korvane::testing
