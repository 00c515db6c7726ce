// Benchmark of the loopback relay, run in a process of its own, against references started in the
// same run: bulk throughput through a CONNECT tunnel against a minimal blocking relay and against
// Debian's tinyproxy, CONNECT setups per second against tinyproxy, and resident memory per idle
// tunnel. Subject and references take turns, round by round, so that load from elsewhere on the
// machine hits them alike; each ratio is the median of the rounds' ratios.
// `--quick` runs every measurement briefly, only to show that it still works.

#include "bench_support.h"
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

#include <algorithm>
#include <array>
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
#include <string_view>
#include <thread>
#include <vector>

namespace {

using korvane::bench::median;
using korvane::bench::spread;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr int SETUP_CLIENTS = 64;
constexpr size_t BULK_CHUNK = 64 * 1024;
constexpr size_t COPY_BUFFER_SIZE = 8192;  // the relay's buffer per direction, also the reference's
constexpr size_t FIRST_READ_SIZE = 4096;
constexpr std::string_view CONNECT_REPLY = "HTTP/1.1 200 Connection Established\r\n\r\n";

// How long and how often each figure is measured.
struct Settings {
  int rounds;
  size_t bulk_bytes;
  size_t tinyproxy_bulk_bytes;  // tinyproxy is slower; a rate needs fewer bytes from it
  std::chrono::milliseconds setup_duration;
  int idle_tunnels;
};

constexpr Settings FULL{5, size_t{1} << 30, size_t{256} << 20, 2000ms, 5000};
constexpr Settings QUICK{1, size_t{64} << 20, size_t{32} << 20, 300ms, 500};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "relay bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void raise_descriptor_limit(int tunnels) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * static_cast<rlim_t>(tunnels) + 100) {
    std::fprintf(stderr, "relay bench: needs %d descriptors, the limit is %llu\n", 2 * tunnels + 100,
                 static_cast<unsigned long long>(limit.rlim_cur));
    std::exit(1);
  }
}

// Blocking loopback client socket; -1 when the connection is refused.
int connect_plain(uint16_t port) {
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
  return fd;
}

// The same with Nagle off, so that the clients' small exchanges are not held back.
int connect_loopback(uint16_t port) {
  const int fd = connect_plain(port);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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

// Reads a proxy's reply head up to its blank line and not beyond; true for a 200. What has arrived
// is looked at first and only the head taken, so that a setup costs the client a few calls rather
// than one per byte of the head, which would load the machine as much as the proxy under test.
bool read_established(int fd) {
  static constexpr std::string_view END = "\r\n\r\n";
  std::array<char, 1024> buffer;
  std::string head;
  for (size_t end = std::string::npos; end == std::string::npos;) {
    const ssize_t peeked = recv(fd, buffer.data(), buffer.size(), MSG_PEEK);
    if (peeked <= 0) return false;
    const size_t before = head.size();
    head.append(buffer.data(), static_cast<size_t>(peeked));
    end = head.find(END, before - std::min(before, END.size() - 1));
    if (end != std::string::npos) head.resize(end + END.size());
    if (!read_exactly(fd, buffer.data(), head.size() - before)) return false;
  }
  return head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.0 200");
}

std::string connect_request(uint16_t port) {
  return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\n\r\n";
}

int open_tunnel(uint16_t proxy, uint16_t target) {
  const int fd = connect_loopback(proxy);
  const std::string request = connect_request(target);
  if (fd < 0 || !write_all(fd, request.data(), request.size()) || !read_established(fd))
    fail("CONNECT through the proxy");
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

// A relay (`--serve`) or the reference relay (`--reference`), in a process of its own started
// from this executable.
std::unique_ptr<ChildProcess> start_child(const char* self, const char* mode, uint16_t port) {
  auto relay = std::make_unique<ChildProcess>(std::vector<std::string>{self, mode, std::to_string(port)});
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
      auto [error, n] =
          co_await socket.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(buffer, n),
                                                               asio::experimental::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  }

  asio::io_context context_;
  tcp::acceptor listener_{context_, {asio::ip::address_v4::loopback(), 0}, true};
  uint16_t port_ = listener_.local_endpoint().port();
  std::vector<std::thread> threads_;
};

// Seconds to push `bytes` over a connection that `open` makes to a sink that discards them,
// counted until the sink has read the last byte.
double bulk_seconds(size_t bytes, const std::function<int(uint16_t)>& open) {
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
    while (total < bytes) {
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
  for (size_t sent = 0; sent < bytes; sent += chunk.size()) {
    if (!write_all(fd, chunk.data(), chunk.size())) fail("bulk write");
  }
  sink.join();
  close(fd);
  close(listener);
  return std::chrono::duration<double>(drained - start).count();
}

// GiB/s of one bulk run.
double bulk_rate(size_t bytes, const std::function<int(uint16_t)>& open) {
  return static_cast<double>(bytes) / (1 << 30) / bulk_seconds(bytes, open);
}

// Completed setups per second: connect, CONNECT, the 200 reply, one small echo, close.
double setups_per_second(uint16_t proxy, uint16_t echo_port, std::chrono::milliseconds duration) {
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
  std::this_thread::sleep_for(duration / 4);  // warm-up
  counting = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(duration);
  const long completed = done;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& client : clients) client.join();
  return static_cast<double>(completed) / seconds;
}

// KiB of the relay's resident set per tunnel, with `count` tunnels open and idle.
double kib_per_idle_tunnel(const char* self, uint16_t echo_port, int count) {
  const auto port = static_cast<uint16_t>(korvane::find_free_port(20000, 29999, 20080));
  const auto relay = start_child(self, "--serve", port);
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
  for (int i = 0; i < count; ++i) tunnels.push_back(open_idle());
  std::this_thread::sleep_for(500ms);
  const long after = relay->resident_kib();
  for (const int fd : tunnels) close(fd);
  std::printf("  relay resident set: %ld KiB before, %ld KiB with %d tunnels open\n", before, after, count);
  return static_cast<double>(after - before) / count;
}

int serve(uint16_t port) {
  korvane::runtime::spawn(korvane::run_proxy_server(port));
  for (;;) pause();
}

// The reference relay: blocking sockets, one thread per direction, each with the same 8 KiB
// buffer. It answers a CONNECT to a loopback port and nothing else.
void reference_copy(int from, int to) {
  std::array<char, COPY_BUFFER_SIZE> buffer;
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n <= 0 || !write_all(to, buffer.data(), static_cast<size_t>(n))) break;
  }
  shutdown(to, SHUT_WR);
}

void reference_connection(int client) {
  std::array<char, FIRST_READ_SIZE> request{};
  const ssize_t n = read(client, request.data(), request.size());
  const std::string_view text(request.data(), n > 0 ? static_cast<size_t>(n) : 0);
  const size_t colon = text.find(':');
  const int target =
      colon == std::string_view::npos ? -1 : connect_plain(static_cast<uint16_t>(std::atoi(text.data() + colon + 1)));
  if (target >= 0 && write_all(client, CONNECT_REPLY.data(), CONNECT_REPLY.size())) {
    std::thread up(reference_copy, client, target);
    reference_copy(target, client);
    up.join();
  }
  if (target >= 0) close(target);
  close(client);
}

int serve_reference(uint16_t port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, SOMAXCONN) != 0) {
    fail("reference relay");
  }
  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client >= 0) std::thread(reference_connection, client).detach();
  }
}

uint16_t free_port(int first, int last, int preferred) {
  return static_cast<uint16_t>(korvane::find_free_port(first, last, preferred));
}

void measure_throughput(const char* self, const Settings& settings) {
  std::printf("1. tunnel throughput, %zu MiB in %zu KiB writes (tinyproxy %zu MiB), median of %d rounds\n",
              settings.bulk_bytes >> 20, BULK_CHUNK / 1024, settings.tinyproxy_bulk_bytes >> 20, settings.rounds);
  const uint16_t relay_port = free_port(20000, 29999, 20080);
  const uint16_t reference_port = free_port(32000, 33999, 32080);
  const uint16_t tinyproxy_port = free_port(30000, 31999, 30080);
  const auto relay = start_child(self, "--serve", relay_port);
  const auto reference = start_child(self, "--reference", reference_port);
  const Tinyproxy tinyproxy(tinyproxy_port);
  const auto through = [](uint16_t proxy) { return [proxy](uint16_t sink) { return open_tunnel(proxy, sink); }; };
  std::vector<double> direct, ours, minimal, theirs, to_minimal, to_tinyproxy;
  for (int round = 0; round < settings.rounds; ++round) {
    direct.push_back(bulk_rate(settings.bulk_bytes, [](uint16_t sink) { return connect_loopback(sink); }));
    minimal.push_back(bulk_rate(settings.bulk_bytes, through(reference_port)));
    ours.push_back(bulk_rate(settings.bulk_bytes, through(relay_port)));
    theirs.push_back(bulk_rate(settings.tinyproxy_bulk_bytes, through(tinyproxy_port)));
    to_minimal.push_back(ours.back() / minimal.back());
    to_tinyproxy.push_back(ours.back() / theirs.back());
  }
  std::printf("  GiB/s: direct copy %.2f; minimal blocking relay %.2f; relay %.2f; tinyproxy %.2f\n", median(direct),
              median(minimal), median(ours), median(theirs));
  std::printf("  ratio relay / minimal relay: %.2f, rounds %s (goal >= 0.95)\n", median(to_minimal),
              spread(to_minimal).c_str());
  std::printf("  ratio relay / tinyproxy: %.2f, rounds %s (goal >= 3)\n\n", median(to_tinyproxy),
              spread(to_tinyproxy).c_str());
}

void measure_setups(const char* self, const Settings& settings, uint16_t echo_port) {
  std::printf("2. CONNECT setups per second, %d clients in parallel, median of %d alternating rounds of %.1f s\n",
              SETUP_CLIENTS, settings.rounds, static_cast<double>(settings.setup_duration.count()) / 1000);
  const uint16_t relay_port = free_port(20000, 29999, 20080);
  const uint16_t tinyproxy_port = free_port(30000, 31999, 30080);
  const auto relay = start_child(self, "--serve", relay_port);
  const Tinyproxy tinyproxy(tinyproxy_port);
  std::vector<double> ours, theirs, ratios;
  for (int round = 0; round < settings.rounds; ++round) {
    ours.push_back(setups_per_second(relay_port, echo_port, settings.setup_duration));
    theirs.push_back(setups_per_second(tinyproxy_port, echo_port, settings.setup_duration));
    ratios.push_back(ours.back() / theirs.back());
  }
  std::printf("  relay: %.0f/s; tinyproxy: %.0f/s\n", median(ours), median(theirs));
  std::printf("  ratio relay / tinyproxy: %.2f, rounds %s (goal >= 1.5)\n\n", median(ratios), spread(ratios).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (argc == 3 && mode == "--serve") return serve(static_cast<uint16_t>(std::stoi(argv[2])));
  if (argc == 3 && mode == "--reference") return serve_reference(static_cast<uint16_t>(std::stoi(argv[2])));
  const Settings& settings = korvane::bench::quick_run(argc, argv) ? QUICK : FULL;
  raise_descriptor_limit(settings.idle_tunnels);

  measure_throughput(argv[0], settings);
  const EchoServer echo(4);
  measure_setups(argv[0], settings, echo.port());

  std::printf("3. memory per idle tunnel, %d tunnels open\n", settings.idle_tunnels);
  const double per_tunnel = kib_per_idle_tunnel(argv[0], echo.port(), settings.idle_tunnels);
  std::printf("  %.1f KiB per tunnel (goal <= 21 KiB)\n", per_tunnel);
  return 0;
}
