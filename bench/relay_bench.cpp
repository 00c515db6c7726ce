// Benchmark of the loopback relay, run in a process of its own, against references started in the
// same run: bulk throughput through a CONNECT tunnel against a direct loopback copy, CONNECT
// setups per second against Debian's tinyproxy, and resident memory per idle tunnel.

#include "ports/ports.h"
#include "relay/proxy_server.h"
#include "runtime/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr int SETUP_CLIENTS = 64;
constexpr auto SETUP_DURATION = 3s;
constexpr int SETUP_ROUNDS = 3;  // alternating, so that load from elsewhere on the machine hits both
constexpr int IDLE_TUNNELS = 5000;
constexpr size_t BULK_BYTES = size_t{2} << 30;
constexpr size_t BULK_CHUNK = 64 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "relay bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void raise_descriptor_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * IDLE_TUNNELS + 100) {
    std::fprintf(stderr, "relay bench: needs %d descriptors, the limit is %llu\n", 2 * IDLE_TUNNELS + 100,
                 static_cast<unsigned long long>(limit.rlim_cur));
    std::exit(1);
  }
}

// Blocking loopback client socket, Nagle off so that small exchanges are not held back.
int connect_loopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Repeats a blocking read or write, given as step(offset, remaining), until all `size` bytes have
// moved; false on an error or the end of the stream.
template <class Step>
bool move_all(size_t size, Step step) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = step(done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  return move_all(size, [&](size_t done, size_t left) { return write(fd, data + done, left); });
}

bool read_exactly(int fd, char* data, size_t size) {
  return move_all(size, [&](size_t done, size_t left) { return read(fd, data + done, left); });
}

// Reads a proxy's reply head up to its blank line; true for a 200.
bool read_established(int fd) {
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n")) {
    if (read(fd, &c, 1) != 1) return false;
    head.push_back(c);
  }
  return head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.0 200");
}

std::string connect_request(uint16_t port) {
  return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

int open_tunnel(uint16_t proxy, uint16_t target) {
  const int fd = connect_loopback(proxy);
  const std::string request = connect_request(target);
  if (fd < 0 || !write_all(fd, request.data(), request.size()) || !read_established(fd)) fail("CONNECT through the proxy");
  return fd;
}

void wait_until_listening(uint16_t port) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = connect_loopback(port);
    if (fd >= 0) {
      close(fd);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  fail("nothing listens on port " + std::to_string(port));
}

// A child process with its output sent to the null device; killed when this goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> arguments) {
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::vector<char*> argv;
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

  // Resident set size in KiB.
  long resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  pid_t pid_;
};

// The relay, in a process of its own started from this executable.
std::unique_ptr<ChildProcess> start_relay(const char* self, uint16_t port) {
  auto relay = std::make_unique<ChildProcess>(std::vector<std::string>{self, "--serve", std::to_string(port)});
  wait_until_listening(port);
  return relay;
}

// tinyproxy in the foreground, allowing CONNECT to any port, logging only critical errors.
struct Tinyproxy {
  std::filesystem::path folder;
  std::unique_ptr<ChildProcess> process;

  explicit Tinyproxy(uint16_t port) {
    char pattern[] = "/tmp/korvane-relay-bench-XXXXXX";
    if (!mkdtemp(pattern)) fail("mkdtemp");
    folder = pattern;
    std::ofstream(folder / "tinyproxy.conf") << "Port " << port << "\nListen 127.0.0.1\nTimeout 600\n"
                                             << "MaxClients 20000\nAllow 127.0.0.1\nLogLevel Critical\n"
                                             << "LogFile \"" << (folder / "tinyproxy.log").string() << "\"\n"
                                             << "PidFile \"" << (folder / "tinyproxy.pid").string() << "\"\n"
                                             << "DisableViaHeader Yes\n";
    process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", (folder / "tinyproxy.conf").string()});
    wait_until_listening(port);
  }
  ~Tinyproxy() {
    process.reset();
    std::filesystem::remove_all(folder);
  }
};

// An echo server on its own io_context and threads, as the tunnels' target.
class EchoServer {
 public:
  explicit EchoServer(int threads) {
    asio::co_spawn(context_, accept_loop(), asio::detached);
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~EchoServer() {
    context_.stop();
    for (auto& thread : threads_) thread.join();
  }
  uint16_t port() const { return port_; }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await listener_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (!error) asio::co_spawn(context_, echo(std::move(socket)), asio::detached);
    }
  }
  static asio::awaitable<void> echo(tcp::socket socket) {
    socket.set_option(tcp::no_delay(true));
    char buffer[4096];
    for (;;) {
      auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      auto [write_error, written] =
          co_await asio::async_write(socket, asio::buffer(buffer, n), asio::experimental::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  }

  asio::io_context context_;
  tcp::acceptor listener_{context_, {asio::ip::address_v4::loopback(), 0}, true};
  uint16_t port_ = listener_.local_endpoint().port();
  std::vector<std::thread> threads_;
};

// Seconds to push BULK_BYTES over a connection that `open` makes to a sink that discards them,
// counted until the sink has read the last byte.
double bulk_seconds(const std::function<int(uint16_t)>& open) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0) fail("sink");
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  Clock::time_point drained;
  std::thread sink([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<char> buffer(256 * 1024);
    size_t total = 0;
    while (total < BULK_BYTES) {
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    drained = Clock::now();
    close(fd);
  });
  const int fd = open(ntohs(address.sin_port));
  const std::vector<char> chunk(BULK_CHUNK, 'x');
  const auto start = Clock::now();
  for (size_t sent = 0; sent < BULK_BYTES; sent += chunk.size()) {
    if (!write_all(fd, chunk.data(), chunk.size())) fail("bulk write");
  }
  sink.join();
  close(fd);
  close(listener);
  return std::chrono::duration<double>(drained - start).count();
}

// Best of three runs, in GiB/s.
double bulk_rate(const std::function<int(uint16_t)>& open) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) best = std::min(best, bulk_seconds(open));
  return static_cast<double>(BULK_BYTES) / (1 << 30) / best;
}

// Completed setups per second: connect, CONNECT, the 200 reply, one small echo, close.
double setups_per_second(uint16_t proxy, uint16_t echo_port) {
  std::atomic<bool> counting{false};
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  const std::string request = connect_request(echo_port);
  std::vector<std::thread> clients;
  for (int i = 0; i < SETUP_CLIENTS; ++i) {
    clients.emplace_back([&] {
      char pong[4];
      while (!stop) {
        const int fd = connect_loopback(proxy);
        if (fd < 0) fail("connect to the proxy");
        const bool ok = write_all(fd, request.data(), request.size()) && read_established(fd) &&
                        write_all(fd, "ping", 4) && read_exactly(fd, pong, 4);
        close(fd);
        if (!ok) fail("a CONNECT setup");
        if (counting) ++done;
      }
    });
  }
  std::this_thread::sleep_for(500ms);  // warm-up
  counting = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(SETUP_DURATION);
  const long completed = done;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& client : clients) client.join();
  return static_cast<double>(completed) / seconds;
}

// KiB of the relay's resident set per tunnel, with IDLE_TUNNELS tunnels open and idle.
double kib_per_idle_tunnel(const char* self, uint16_t echo_port) {
  const auto port = static_cast<uint16_t>(korvane::find_free_port(20000, 29999, 20080));
  const auto relay = start_relay(self, port);
  const auto open_idle = [&] {
    const int fd = open_tunnel(port, echo_port);
    char pong[4];
    if (!write_all(fd, "ping", 4) || !read_exactly(fd, pong, 4)) fail("echo through a tunnel");
    return fd;
  };
  for (int i = 0; i < 20; ++i) close(open_idle());  // the runtime's threads and pools come up first
  std::this_thread::sleep_for(200ms);
  const long before = relay->resident_kib();
  std::vector<int> tunnels;
  for (int i = 0; i < IDLE_TUNNELS; ++i) tunnels.push_back(open_idle());
  std::this_thread::sleep_for(500ms);
  const long after = relay->resident_kib();
  for (const int fd : tunnels) close(fd);
  std::printf("  relay resident set: %ld KiB before, %ld KiB with %d tunnels open\n", before, after, IDLE_TUNNELS);
  return static_cast<double>(after - before) / IDLE_TUNNELS;
}

int serve(uint16_t port) {
  korvane::runtime::spawn(korvane::run_proxy_server(port));
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 3 && std::string(argv[1]) == "--serve") return serve(static_cast<uint16_t>(std::stoi(argv[2])));
  raise_descriptor_limit();
  const auto relay_port = static_cast<uint16_t>(korvane::find_free_port(20000, 29999, 20080));
  const auto tinyproxy_port = static_cast<uint16_t>(korvane::find_free_port(30000, 31999, 30080));

  std::printf("1. bulk throughput, %zu GiB in %zu KiB writes, best of three\n", BULK_BYTES >> 30, BULK_CHUNK / 1024);
  double direct = 0;
  double tunnel = 0;
  {
    const auto relay = start_relay(argv[0], relay_port);
    direct = bulk_rate([](uint16_t sink) { return connect_loopback(sink); });
    tunnel = bulk_rate([&](uint16_t sink) { return open_tunnel(relay_port, sink); });
  }
  std::printf("  direct loopback copy: %.2f GiB/s; through the relay's tunnel: %.2f GiB/s\n", direct, tunnel);
  std::printf("  ratio tunnel / direct: %.2f (goal >= 0.85)\n\n", tunnel / direct);

  std::printf("2. CONNECT setups per second, %d clients in parallel, best of %d alternating runs of %lld s\n",
              SETUP_CLIENTS, SETUP_ROUNDS, static_cast<long long>(SETUP_DURATION.count()));
  const EchoServer echo(4);
  double ours = 0;
  double theirs = 0;
  for (int round = 0; round < SETUP_ROUNDS; ++round) {
    {
      const auto relay = start_relay(argv[0], relay_port);
      ours = std::max(ours, setups_per_second(relay_port, echo.port()));
    }
    const Tinyproxy tinyproxy(tinyproxy_port);
    theirs = std::max(theirs, setups_per_second(tinyproxy_port, echo.port()));
  }
  std::printf("  relay: %.0f/s; tinyproxy: %.0f/s\n", ours, theirs);
  std::printf("  ratio relay / tinyproxy: %.2f (goal >= 1.5)\n\n", ours / theirs);

  std::printf("3. memory per idle tunnel, %d tunnels open\n", IDLE_TUNNELS);
  const double per_tunnel = kib_per_idle_tunnel(argv[0], echo.port());
  std::printf("  %.1f KiB per tunnel (goal <= 40 KiB)\n", per_tunnel);
  return 0;
}
