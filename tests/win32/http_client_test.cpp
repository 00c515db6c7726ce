// The HTTP client's requests on the runtime, watched through Windows sockets.
#include "net/http_client.h"

#include "wine_support.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace korvane::testing {
namespace {

using asio::ip::tcp;

// Plain HTTP on loopback that answers no request before `expected` requests have arrived, each
// with its own path as the body.
class GatheringServer {
 public:
  // The accept loop is queued before the thread runs the context. The acceptor is already bound by
  // its member initialiser, to a loopback port the system picks from 0.
  explicit GatheringServer(int expected) : expected_(expected) {
    asio::co_spawn(context_, accept_all(), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  // Stopping first lets join return even while answers still wait on the timer; their coroutines
  // are dropped unfinished.
  ~GatheringServer() {
    context_.stop();
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  asio::awaitable<void> accept_all() {
    // Each accepted socket is answered in its own coroutine, so the loop goes back to accepting
    // while earlier answers wait.
    for (;;) asio::co_spawn(context_, answer(co_await acceptor_.async_accept(asio::use_awaitable)), asio::detached);
  }

  asio::awaitable<void> answer(tcp::socket socket) {
    std::string head;
    co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", asio::use_awaitable);
    // The path lies between the first and second blanks of the request line. "GET /z.zip HTTP/1.1"
    // gives start 4 and path "/z.zip".
    const auto start = head.find(' ') + 1;
    const std::string path = head.substr(start, head.find(' ', start) - start);
    // arrived_ is only touched on the context's one thread, so it needs no lock. The last arrival
    // cancels the timer, which wakes every answer waiting on it.
    if (++arrived_ == expected_) {
      all_arrived_.cancel();
    } else {
      // as_tuple turns the cancellation into a returned error code instead of an exception, so the
      // woken answer goes on to write.
      co_await all_arrived_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\nConnection: close\r\n\r\n" + path;
    co_await asio::async_write(socket, asio::buffer(response), asio::use_awaitable);
  }

  asio::io_context context_;
  tcp::acceptor acceptor_{context_, {asio::ip::address_v4::loopback(), 0}};
  // An expiry of time_point::max means the timer never fires by itself; only the cancel at the
  // last arrival ends the waits.
  asio::steady_timer all_arrived_{context_, asio::steady_timer::time_point::max()};
  int expected_;
  int arrived_ = 0;
  std::thread thread_;
};

// The server holds every answer until all three requests have arrived. A client that sent them one
// after another would hang here instead of passing.
TEST(HttpClientOnTheRuntime, RequestsAreAllUnderWayBeforeAnyIsAnswered) {
  const std::vector<std::string> paths = {"/config.yaml", "/z.zip", "/third"};
  GatheringServer server(static_cast<int>(paths.size()));
  std::vector<std::future<OpResult<net::HttpResponse>>> sent;
  for (const auto& path : paths) {
    const net::HttpRequest request{.url = server.address() + path};
    sent.push_back(asio::co_spawn(runtime::executor(), net::send_on_runtime(request), asio::use_future));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    // Each future is matched to its own path by index, so a body swapped between requests is
    // caught.
    const auto response = sent[i].get();
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, paths[i]);
  }
}

}  // namespace
}  // namespace korvane::testing
