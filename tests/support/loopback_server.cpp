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
  std::optional<asio::ssl::context> tls;
};

namespace {

std::string reason(int status) { return status == 200 ? "OK" : status == 404 ? "Not Found" : "Status"; }

// Whether the connection is to end with TLS's closing alert.
template <class Stream>
asio::awaitable<bool> answer(LoopbackServer& server, Stream& stream) {
  std::string head;
  auto [error, size] = co_await asio::async_read_until(stream, asio::dynamic_buffer(head, 65536), "\r\n\r\n",
                                                       asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return true;
  const auto first = head.find(' ');
  const auto second = head.find(' ', first + 1);
  const auto reply = server.answer_for(head.substr(first + 1, second - first - 1));
  const std::string response = reply.raw ? *reply.raw
                                         : "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                                               "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                               "\r\nConnection: close\r\n\r\n" + reply.body;
  co_await asio::async_write(stream, asio::buffer(response), asio::experimental::as_tuple(asio::use_awaitable));
  co_return reply.tls_close;
}

asio::awaitable<void> serve_plain(LoopbackServer& server, tcp::socket socket) { co_await answer(server, socket); }

asio::awaitable<void> serve_tls(LoopbackServer& server, tcp::socket socket, asio::ssl::context& tls) {
  asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                 asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return;
  if (co_await answer(server, stream))
    co_await stream.async_shutdown(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_loop(LoopbackServer& server, tcp::acceptor& acceptor, asio::ssl::context* tls) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return;
    auto executor = acceptor.get_executor();
    if (tls != nullptr) {
      asio::co_spawn(executor, serve_tls(server, std::move(socket), *tls), asio::detached);
    } else {
      asio::co_spawn(executor, serve_plain(server, std::move(socket)), asio::detached);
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
  asio::co_spawn(io_->context, accept_loop(*this, io_->acceptor, io_->tls ? &*io_->tls : nullptr), asio::detached);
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

std::vector<std::string> LoopbackServer::requested_paths() const {
  std::lock_guard guard(lock_);
  return requested_;
}

LoopbackServer::Answer LoopbackServer::answer_for(const std::string& path) {
  std::lock_guard guard(lock_);
  requested_.push_back(path);
  const auto found = routes_.find(path);
  return found != routes_.end() ? found->second : Answer{404, "not found", std::nullopt, true};
}

}  // namespace korvane::testing
