/*
 * Tests the relay proxy in two layers: a table of request lines checked against
 * parse_request_target, and end-to-end runs of run_proxy_server over loopback sockets.
 * CapturedConsole redirects the process's standard output and error to temporary files, so tests
 * can assert on the exact lines the server prints. The Relay fixture starts a server on a free
 * port and waits for its listening line before each test. Target supplies echoing or closing
 * servers on their own threads, and Client drives the relay with blocking socket calls that report
 * an end, a reset or a three-second stall. The heavier tests also count the process's open
 * descriptors to check that connections leave nothing open.
 */
#include "relay/proxy_server.h"

#include "runtime/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// One row of the table: a request's raw bytes and the host:port or error message that
// parse_request_target should give for them.
struct TargetCase {
  const char* request;
  OpResult<std::string> target;
};

TEST(ParseRequestTarget, ReadsHostAndPortOfTheRequestLine) {
  const TargetCase cases[] = {
      {"GET http://example.com/path?q=1 HTTP/1.1\r\nHost: example.com\r\n\r\n", "example.com:80"},
      {"GET http://example.com:8080/ HTTP/1.1\r\n\r\n", "example.com:8080"},
      {"GET http://example.com:80/ HTTP/1.1\r\n\r\n", "example.com:80"},
      {"GET https://example.com/ HTTP/1.1\r\n\r\n", "example.com:443"},
      {"GET ftp://example.com/ HTTP/1.1\r\n\r\n", "ftp:443"},  // not "http": read as https://ftp://...
      {"GET httpx://example.com/ HTTP/1.1\r\n\r\n", "example.com:80"},
      {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n", "example.com:443"},
      {"CONNECT example.com:8443 HTTP/1.1\r\n\r\n", "example.com:8443"},
      {"CONNECT httpbin.org:443 HTTP/1.1\r\n\r\n", op_error("No host in URL")},
      {"GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", op_error("Failed to parse URL")},
      {"GET http://API.Example.COM/v5/x HTTP/1.1\r\n\r\n", "api.example.com:80"},
      {"connect example.com:443 HTTP/1.1\r\n\r\n", "example.com:443"},
      {"GET", op_error("Invalid request format")},
      {"CONNEC", op_error("Invalid request format")},
      {"", op_error("Invalid request format")},
      {"  \t \r\n", op_error("Invalid request format")},
      {"GET\r\nhttp://example.com/ HTTP/1.1\r\n", op_error("Invalid request format")},
      {"GET http://example.com", "example.com:80"},
      {" \t GET \t http://example.com/ HTTP/1.1\n", "example.com:80"},
      {"GET\u3000http://example.com/\u3000HTTP/1.1\r\n", "example.com:80"},
      {"CONNECT [::1]:443 HTTP/1.1\r\n\r\n", "[::1]:443"},
      {"GET http://[0:0::1]:8080/ HTTP/1.1\r\n\r\n", "[::1]:8080"},
      {"CONNECT [::1 HTTP/1.1\r\n\r\n", op_error("Failed to parse URL")},
      {"CONNECT bücher.example:443 HTTP/1.1\r\n\r\n", "xn--bcher-kva.example:443"},
      {"GET http://0x7f.1:8080/ HTTP/1.1\r\n\r\n", "127.0.0.1:8080"},
      {"CONNECT example.com:65536 HTTP/1.1\r\n\r\n", op_error("Failed to parse URL")},
      {"GET file:///etc/passwd HTTP/1.1\r\n\r\n", "file:443"},
      {"GET httpfile:///x HTTP/1.1\r\n\r\n", op_error("No host in URL")},
  };
  // Turns either outcome into one string, so a value and an error with the same text still compare
  // unequal, and a failure shows which of the two came back.
  const auto describe = [](const OpResult<std::string>& result) {
    return result ? *result : "error " + result.error();
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(parse_request_target(c.request)), describe(c.target)) << c.request;
  }
}

// Standard output and error of the process go to temporary files while it lives. What they got
// is shown on the real streams again when the test failed.
class CapturedConsole {
 public:
  // saved_out_ and saved_err_ are declared first, so their default initializers run before out_
  // and err_ are built. divert then stores the saved descriptors in them; a later declaration
  // would overwrite those with -1.
  CapturedConsole() : out_(divert(STDOUT_FILENO, saved_out_)), err_(divert(STDERR_FILENO, saved_err_)) {}
  ~CapturedConsole() {
    // Buffered output goes into the temporary file before the real descriptors are put back, and
    // the failure report then reaches the real stdout.
    fflush(stdout);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    if (::testing::Test::HasFailure())
      printf("captured output:\n%s\ncaptured errors:\n%s\n", out().c_str(), err().c_str());
    fclose(out_);
    fclose(err_);
  }
  std::string out() const { return contents(out_); }
  std::string err() const { return contents(err_); }

 private:
  // Keeps a duplicate of fd in saved and points fd at a new temporary file. It flushes first, so
  // nothing buffered earlier lands in the file.
  static FILE* divert(int fd, int& saved) {
    fflush(stdout);
    FILE* file = std::tmpfile();
    saved = dup(fd);
    dup2(fileno(file), fd);
    return file;
  }
  // Reads with pread from offset 0, which leaves the shared file position alone, so output still
  // being written keeps appending where it was. It stops at end of file or on an error.
  static std::string contents(FILE* file) {
    std::string text;
    char chunk[65536];
    off_t offset = 0;
    while (const ssize_t n = pread(fileno(file), chunk, sizeof chunk, offset)) {
      if (n < 0) break;
      text.append(chunk, static_cast<size_t>(n));
      offset += n;
    }
    return text;
  }
  int saved_out_ = -1;
  int saved_err_ = -1;
  FILE* out_;
  FILE* err_;
};

// Polls condition every 2 ms. Returns true as soon as it holds, and false once the limit has
// passed with it still false.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A port in 40000 to 49999 from find_free_port; the Relay fixture rejects 0.
uint16_t free_port() { return static_cast<uint16_t>(find_free_port(40000, 49999, 0)); }

// Counts the places where prefix begins a line, either at the start of text or right after a
// newline. Searching again from at + 1 also finds overlapping matches. For "ab\nxab\nab" and "ab",
// the hits are at 0, 4 and 7; 4 follows 'x', so the count is 2.
size_t count_lines_starting_with(const std::string& text, const std::string& prefix) {
  size_t count = 0;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    count += at == 0 || text[at - 1] == '\n';
  }
  return count;
}

// Counts whole lines equal to line. The appended newline keeps "Accepted connection" from matching
// "Accepted connections", and a last line without a newline is not counted.
size_t count_lines(const std::string& text, const std::string& line) {
  return count_lines_starting_with(text, line + "\n");
}

// A target on loopback: echoes what it reads and keeps it; or, closing, ends each connection at once.
class Target {
 public:
  // echo sends back and records each read; close_at_once lets each accepted socket go out of scope
  // at once.
  enum class Mode { echo, close_at_once };
  // Binding to port 0 lets the system pick the port. listener_ and port_ come after context_, in
  // this order, because each is built from the one before. Two threads run the context, so echo
  // coroutines can run at the same time, which is why lock_ guards received_.
  explicit Target(Mode mode = Mode::echo, asio::ip::address address = asio::ip::address_v4::loopback())
      : mode_(mode), listener_(context_, {address, 0}), port_(listener_.local_endpoint().port()) {
    asio::co_spawn(context_, accept_loop(), asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  // Stopping the context ends run in both threads, and the threads must be joined before the
  // members they use are destroyed.
  ~Target() {
    context_.stop();
    for (auto& thread : threads_) thread.join();
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }
  std::string received() const {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await listener_.async_accept(asio::use_awaitable);
      ++accepted_;
      // In close_at_once mode the socket is destroyed at the end of this iteration, which closes
      // the connection.
      if (mode_ == Mode::echo) asio::co_spawn(context_, echo(std::move(socket)), asio::detached);
    }
  }
  // Echoes until a read or write fails, end of stream included; returning destroys the socket and
  // closes the connection. Bytes are recorded before they are written back, so a client that has
  // read its echo finds them in received().
  asio::awaitable<void> echo(tcp::socket socket) {
    char buffer[16384];
    for (;;) {
      auto [error, n] =
          co_await socket.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      {
        std::lock_guard guard(lock_);
        received_.append(buffer, n);
      }
      auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(buffer, n),
                                                               asio::experimental::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  }

  Mode mode_;
  asio::io_context context_;
  tcp::acceptor listener_;
  uint16_t port_;
  std::vector<std::thread> threads_;
  std::atomic<int> accepted_{0};
  mutable std::mutex lock_;
  std::string received_;
};

// A blocking client of the relay; every read gives up after three seconds rather than hang.
class Client {
 public:
  // The context only backs the socket; every call on it blocks.
  explicit Client(uint16_t port) { socket_.connect({asio::ip::address_v4::loopback(), port}); }
  // From another loopback address, so that its closed connections leave no TIME_WAIT on 127.0.0.1
  // ports that tests running beside it may want to bind.
  Client(uint16_t port, const asio::ip::address& source) {
    socket_.open(tcp::v4());
    socket_.bind({source, 0});
    socket_.connect({asio::ip::address_v4::loopback(), port});
  }
  // asio::write blocks until every byte is sent, and throws on failure.
  void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Reads until n bytes have arrived or receive returns 0 on an end, reset, error or three-second
  // stall, so the result can be shorter than n.
  std::string read(size_t n) {
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < n) {
      const size_t got = receive(chunk, std::min(sizeof chunk, n - bytes.size()));
      if (got == 0) break;
      bytes.append(chunk, got);
    }
    return bytes;
  }
  // Everything until the relay closes; empty when it closed without a byte.
  std::string read_to_end() {
    std::string bytes;
    char chunk[4096];
    while (const size_t got = receive(chunk, sizeof chunk)) bytes.append(chunk, got);
    return bytes;
  }
  bool ended() const { return ended_; }
  // The relay closed the connection with a reset rather than an end of stream.
  bool was_reset() const { return was_reset_; }
  // The relay neither sent nor closed within the read limit.
  bool stalled() const { return stalled_; }
  // Half-close: the relay sees end of stream while this socket can still read.
  void finish_sending() { socket_.shutdown(tcp::socket::shutdown_send); }
  // Linger with a zero timeout makes close abort the connection with a reset instead of an orderly
  // end.
  void reset() {
    socket_.set_option(asio::socket_base::linger(true, 0));
    socket_.close();
  }
  void close() { socket_.close(); }

 private:
  // Waits up to 3000 ms for the socket to become readable; on a timeout or poll failure it sets
  // stalled_ and returns 0. Each recv overwrites ended_ and was_reset_, so they describe only the
  // last read.
  size_t receive(char* data, size_t size) {
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 3000) != 1) {
      stalled_ = true;
      return 0;
    }
    const ssize_t got = ::recv(socket_.native_handle(), data, size, 0);
    ended_ = got == 0;
    was_reset_ = got < 0 && errno == ECONNRESET;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

  asio::io_context context_;
  tcp::socket socket_{context_};
  bool ended_ = false;
  bool was_reset_ = false;
  bool stalled_ = false;
};

std::string connect_request(uint16_t port) {
  return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\n\r\n";
}

// The exact reply the relay must give to a CONNECT before any tunnelled byte.
constexpr std::string_view ESTABLISHED = "HTTP/1.1 200 Connection Established\r\n\r\n";

class Relay : public ::testing::Test {
 protected:
  // Starts the server on the fixture's port and returns only once its second listening line
  // appears in the captured output, which the tests take to mean it is ready.
  void SetUp() override {
    ASSERT_NE(port, 0);
    runtime::spawn(run_proxy_server(port));
    ASSERT_TRUE(eventually([&] { return console.out().find("Listening for connections 2 \n") != std::string::npos; }));
  }

  // Built before SetUp spawns the server, so every line the server prints is captured.
  CapturedConsole console;
  uint16_t port = free_port();
};

TEST_F(Relay, TunnelsAConnectRequestToItsTarget) {
  Target echo;
  Client client(port);
  client.send(connect_request(echo.port()));
  EXPECT_EQ(client.read(ESTABLISHED.size()), ESTABLISHED);
  std::string payload(300000, '\0');
  // A pattern that does not repeat with a short period, so lost, repeated or reordered chunks
  // change the bytes compared.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  client.send(payload);
  EXPECT_EQ(client.read(payload.size()), payload);
  // After the half-close the relay must pass the end on. The target's echo then ends, and the
  // relay closes the client in turn, leaving nothing to read.
  client.finish_sending();
  EXPECT_EQ(client.read_to_end(), "");
  EXPECT_TRUE(client.ended());
  EXPECT_EQ(echo.received(), payload);  // nothing of the CONNECT request reached the target
  // Exactly one line names the target.
  EXPECT_EQ(count_lines(console.out(), "Connecting to target: 127.0.0.1:" + std::to_string(echo.port())), 1u);
  EXPECT_TRUE(eventually([&] { return console.out().find("Accepted connection") != std::string::npos; }));
  EXPECT_EQ(console.err(), "");
}

// Sixteen MiB through a client whose receive window is tiny: more than any socket on the way can
// hold, so the relay finds its sockets full again and again and must go on each time exactly where
// the write stopped.
TEST_F(Relay, AStreamLargerThanTheSocketsHoldArrivesWholeThroughASlowReader) {
  Target echo;
  // A raw socket is used because the receive buffer must be set before connect to shrink the
  // window the client advertises.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = htons(port);
  relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&relay), sizeof relay), 0);
  const auto send_all = [fd](std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of SIGPIPE.
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
  };
  // Whatever arrives until the relay closes, giving up after three quiet seconds.
  const auto receive = [fd](size_t limit) {
    std::string bytes;
    char chunk[4096];
    pollfd ready{fd, POLLIN, 0};
    while (bytes.size() < limit && ::poll(&ready, 1, 3000) == 1) {
      const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, limit - bytes.size()), 0);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
  };
  send_all(connect_request(echo.port()));
  ASSERT_EQ(receive(ESTABLISHED.size()), ESTABLISHED);

  std::string payload(size_t{16} << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + i / 8191);
  // Sending runs on its own thread because the relay echoes while it reads; sending all 16 MiB
  // before reading would fill both directions and block forever.
  std::thread sender([&] {
    send_all(payload);
    ::shutdown(fd, SHUT_WR);
  });
  // One byte more than the payload, so anything extra the relay sent would show up as a size
  // mismatch.
  const std::string back = receive(payload.size() + 1);
  sender.join();
  ::close(fd);
  EXPECT_EQ(back.size(), payload.size());
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 16 MiB strings.
  EXPECT_TRUE(back == payload);
  EXPECT_EQ(console.err(), "");
}

TEST_F(Relay, PassesAPlainRequestOnByteForByteAndPrintsOnlyItsTarget) {
  Target echo;
  const std::string target = "127.0.0.1:" + std::to_string(echo.port());
  // An absolute URI with a query, credentials, a Proxy-Connection header and a binary body. All of
  // it must reach the target unchanged, since the echo returns exactly the request.
  const std::string request = "POST http://" + target +
                              "/v5/user/login?token=extraction-secret HTTP/1.1\r\n"
                              "Host: " +
                              target +
                              "\r\nAuthorization: login-token-secret\r\n"
                              "Proxy-Connection: keep-alive\r\nContent-Length: 4\r\n\r\n\x01\xff\xfe\x80";
  Client client(port);
  client.send(request);
  EXPECT_EQ(client.read(request.size()), request);
  client.close();
  EXPECT_TRUE(eventually([&] { return echo.received() == request; }));
  const std::string printed = console.out() + console.err();
  EXPECT_NE(printed.find("Connecting to target: " + target + "\n"), std::string::npos);
  // Only the host and port may be printed: not the path, the query or any header value.
  EXPECT_EQ(printed.find("secret"), std::string::npos);
  EXPECT_EQ(printed.find("/v5/"), std::string::npos);
}

TEST_F(Relay, LaterRequestsOnAKeptAliveConnectionGoToTheFirstTarget) {
  Target first;
  Target second;
  // Each request names a different target, and both go over one client connection.
  const std::string one = "GET http://127.0.0.1:" + std::to_string(first.port()) + "/a HTTP/1.1\r\n\r\n";
  const std::string two = "GET http://127.0.0.1:" + std::to_string(second.port()) + "/b HTTP/1.1\r\n\r\n";
  Client client(port);
  client.send(one);
  EXPECT_EQ(client.read(one.size()), one);
  client.send(two);
  EXPECT_EQ(client.read(two.size()), two);
  // Both requests reached the first target, and the second target was never connected to.
  EXPECT_EQ(first.received(), one + two);
  EXPECT_EQ(second.accepted(), 0);
}

TEST_F(Relay, LowerCaseConnectIsForwardedAsAPlainRequest) {
  Target echo;
  // parse_request_target accepts lower-case connect, but the relay opens no tunnel for it: no
  // established reply comes, and the echo returns the request itself.
  const std::string request = "connect 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n";
  Client client(port);
  client.send(request);
  EXPECT_EQ(client.read(request.size()), request);
}

TEST_F(Relay, AClientThatClosesAtOnceLeavesOnlyAcceptedConnection) {
  // A temporary client connects and closes at once.
  Client(port).close();
  // The whole expected output: the listening lines, one accepted connection, then the listening
  // lines again, with nothing from the connection itself.
  const std::string expected = "Listening on 127.0.0.1:" + std::to_string(port) +
                               "\nListening for connections 1 \nListening for connections 2 \nAccepted connection\n"
                               "Listening for connections 1 \nListening for connections 2 \n";
  EXPECT_TRUE(eventually([&] { return console.out() == expected; })) << console.out();
  std::this_thread::sleep_for(100ms);  // the connection task has had its time to print anything
  EXPECT_EQ(console.out(), expected);
  EXPECT_EQ(console.err(), "");
}

TEST_F(Relay, GarbageAndBinaryFirstReadsAreClosedWithoutReply) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Each case pairs a first read with the error message the relay logs for it.
  const Case cases[] = {
      {"garbage\r\n\r\n", "Invalid request format"},
      {std::string("\x00\x01\xff\xfe \x80\x81\r\n", 10), "Failed to parse URL"},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "Invalid request format"},
      {"GET / HTTP/1.1\r\n\r\n", "Failed to parse URL"},
      {"CONNECT httpbin.org:443 HTTP/1.1\r\n\r\n", "No host in URL"},
  };
  for (const auto& c : cases) {
    Client client(port);
    client.send(c.bytes);
    EXPECT_EQ(client.read_to_end(), "");
    EXPECT_TRUE(client.ended());
    // Counted rather than matched exactly, because the errors from earlier cases stay in the
    // captured output.
    EXPECT_TRUE(eventually([&] { return count_lines(console.err(), "Failed to handle connection: " + c.error) > 0; }))
        << c.error;
  }
  // The relay must still serve a proper CONNECT after the bad ones.
  Target echo;
  Client client(port);
  client.send(connect_request(echo.port()));
  EXPECT_EQ(client.read(ESTABLISHED.size()), ESTABLISHED);
  // Only the last request named a target.
  EXPECT_EQ(count_lines_starting_with(console.out(), "Connecting to target: "), 1u) << console.out();
}

TEST_F(Relay, ATargetThatRefusesClosesTheClientWithoutReply) {
  // A port from free_port with nothing listening on it, so the relay's connect is refused.
  const uint16_t nobody = free_port();
  Client client(port);
  client.send(connect_request(nobody));
  EXPECT_EQ(client.read_to_end(), "");
  EXPECT_TRUE(client.ended());
  // Exactly one error line for the one refused connection.
  EXPECT_TRUE(
      eventually([&] { return count_lines(console.err(), "Failed to handle connection: Connection refused") == 1; }));
}

TEST_F(Relay, AnUnresolvableNameEndsTheConnectionWithTheResolverError) {
  Client client(port);
  // A name under .invalid cannot resolve. The resolver's message is not fixed, so only the error's
  // prefix is checked.
  client.send("CONNECT nowhere.invalid:443 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.read_to_end(), "");
  EXPECT_TRUE(eventually([&] { return console.err().starts_with("Failed to handle connection: "); }));
}

TEST(RelayStart, APortAlreadyTakenIsReportedOnceAndNothingListens) {
  CapturedConsole console;
  asio::io_context context;
  // Holds the port so the server's bind fails.
  auto holder = std::make_unique<tcp::acceptor>(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const uint16_t port = holder->local_endpoint().port();
  // Runs the server on the runtime's executor and waits for it to return, which it must do after
  // reporting the failed start.
  asio::co_spawn(runtime::executor(), run_proxy_server(port), asio::use_future).get();
  EXPECT_EQ(console.err(), "Failed to start proxy server: Address already in use\n");
  EXPECT_EQ(console.out(), "");
  // With the holder gone, a refused connect shows that the server left no listener on the port.
  holder.reset();
  tcp::socket probe(context);
  asio::error_code refused;
  probe.connect({asio::ip::address_v4::loopback(), port}, refused);
  EXPECT_EQ(refused, asio::error::connection_refused);
}

// Counts this process's open descriptors through /proc/self/fd, which exists on Linux.
size_t open_descriptors() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// The same request without a Host header, for a host given as text such as [::1].
std::string connect_request(const std::string& host, uint16_t port) {
  return "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\n\r\n";
}

// Ten thousand connections, each ending one of ten ways, from 32 clients at once. Clients come
// from 127.0.0.2 and targets sit on ::1, so that the sockets left in TIME_WAIT hold no port of
// 127.0.0.1.
TEST_F(Relay, LeavesNoDescriptorOpenAfterTenThousandConnections) {
  const auto v6 = asio::ip::address_v6::loopback();
  Target echo(Target::Mode::echo, v6);
  Target closer(Target::Mode::close_at_once, v6);
  const uint16_t nobody = Target(Target::Mode::echo, v6).port();  // closed again: refuses
  const auto source = asio::ip::make_address("127.0.0.2");
  // One connection first, then a pause, so the baseline is taken after the server has handled a
  // connection rather than before its first one.
  Client(port, source).close();
  ASSERT_TRUE(eventually([&] { return count_lines(console.out(), "Accepted connection") == 1; }));
  std::this_thread::sleep_for(50ms);
  const size_t before = open_descriptors();

  const std::string get = "GET http://[::1]:" + std::to_string(echo.port()) + "/ HTTP/1.1\r\n\r\n";
  const std::string to_echo = connect_request("[::1]", echo.port());
  // Opens a tunnel to the echo target and sends one ping through it; the replies are read but not
  // checked.
  const auto relay_one_ping = [&](Client& c) {
    c.send(to_echo);
    c.read(ESTABLISHED.size());
    c.send("ping");
    c.read(4);
  };
  // Chosen in turn by connection number, so each of the ten endings runs a thousand times: closing
  // at once, three malformed first reads, a refused target, a tunnel ended by half-close or by
  // reset, a plain GET, a target that closes at once, and a tunnel dropped before the reply is
  // read.
  const std::function<void(Client&)> endings[] = {
      [](Client& c) { c.close(); },
      [](Client& c) {
        c.send("garbage");
        c.read_to_end();
      },
      [](Client& c) {
        c.send(std::string("\0\xff \x01\x02", 5));
        c.read_to_end();
      },
      [](Client& c) {
        c.send("GET / HTTP/1.1\r\n\r\n");
        c.read_to_end();
      },
      [&](Client& c) {
        c.send(connect_request("[::1]", nobody));
        c.read_to_end();
      },
      [&](Client& c) {
        relay_one_ping(c);
        c.finish_sending();
        c.read_to_end();
      },
      [&](Client& c) {
        relay_one_ping(c);
        c.reset();
      },
      [&](Client& c) {
        c.send(get);
        c.read(get.size());
        c.close();
      },
      [&](Client& c) {
        c.send(connect_request("[::1]", closer.port()));
        c.read_to_end();
      },
      [&](Client& c) {
        c.send(to_echo);
        c.close();
      },
  };
  static constexpr int CONNECTIONS = 10000;
  static constexpr int CLIENTS = 32;
  std::atomic<int> next{0};
  std::atomic<bool> stalled{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < CLIENTS; ++i) {
    clients.emplace_back([&] {
      // Each thread takes the next number from the shared counter until all are taken. A single
      // stall stops every thread from starting another connection.
      for (int n = next++; n < CONNECTIONS && !stalled; n = next++) {
        Client client(port, source);
        endings[n % std::size(endings)](client);
        if (client.stalled()) stalled = true;
      }
    });
  }
  for (auto& client : clients) client.join();
  ASSERT_FALSE(stalled) << "a connection got neither its answer nor its end";

  // All client sockets are closed by now, so any descriptor above the baseline belongs to the
  // relay.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before; })) << open_descriptors() << " > " << before;
  // The relay must still tunnel after the load.
  Client client(port, source);
  client.send(to_echo);
  EXPECT_EQ(client.read(ESTABLISHED.size()), ESTABLISHED);
  client.send("still here");
  EXPECT_EQ(client.read(10), "still here");
}

// The target of one tunnel resets its connection (SO_LINGER 0) in the middle of the stream: that
// tunnel ends with the reset, which its client sees as a reset (an end of stream would pass the
// part of a reply that runs to the close for all of it), the relay's other tunnels go on, and
// nothing of it stays open.
TEST_F(Relay, ATargetThatResetsMidStreamEndsItsTunnelAlone) {
  Target echo;
  asio::io_context context;
  // A bare acceptor on the test thread, so the test accepts the relay's connection itself and can
  // reset it.
  tcp::acceptor resetter(context, {asio::ip::address_v4::loopback(), 0});
  // As in the previous test, the baseline is taken after a first connection has been accepted.
  Client(port).close();
  ASSERT_TRUE(eventually([&] { return count_lines(console.out(), "Accepted connection") == 1; }));
  const size_t before = open_descriptors();
  {
    Client other(port);
    other.send(connect_request(echo.port()));
    ASSERT_EQ(other.read(ESTABLISHED.size()), ESTABLISHED);
    other.send("first");
    ASSERT_EQ(other.read(5), "first");

    Client client(port);
    client.send(connect_request(resetter.local_endpoint().port()));
    // Blocks until the relay connects, which the relay does before it replies to the client.
    tcp::socket target = resetter.accept();
    ASSERT_EQ(client.read(ESTABLISHED.size()), ESTABLISHED);
    asio::write(target, asio::buffer(std::string_view("part of a reply")));
    ASSERT_EQ(client.read(15), "part of a reply");
    // Linger zero makes close send a reset rather than an end of stream.
    target.set_option(asio::socket_base::linger(true, 0));
    target.close();

    EXPECT_EQ(client.read_to_end(), "");
    EXPECT_FALSE(client.stalled());
    EXPECT_TRUE(client.was_reset());
    EXPECT_TRUE(eventually([&] { return console.err().find("Failed to handle connection: ") != std::string::npos; }));
    // Exactly one error line, carrying the reset's own message.
    EXPECT_EQ(console.err(), "Failed to handle connection: Connection reset by peer\n");

    // The other tunnel still carries data both ways and ends normally.
    other.send("second");
    EXPECT_EQ(other.read(6), "second");
    other.finish_sending();
    EXPECT_EQ(other.read_to_end(), "");
  }
  // The clients, each with descriptors of its own, are gone: what is left open would be the relay's.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before; })) << open_descriptors() << " > " << before;
}

}  // namespace
}  // namespace korvane
