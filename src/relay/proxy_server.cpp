#include "relay/proxy_server.h"

#include "relay/url.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "runtime/utf8.h"

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <array>
#include <cerrno>
#include <optional>
#include <tuple>
#include <vector>

namespace korvane {
namespace {

using asio::ip::tcp;

constexpr size_t FIRST_READ_SIZE = 4096;
constexpr size_t COPY_BUFFER_SIZE = 8192;
constexpr std::string_view CONNECT_REPLY = "HTTP/1.1 200 Connection Established\r\n\r\n";
constexpr auto AS_RESULT = asio::experimental::as_tuple(asio::use_awaitable);

// Unicode White_Space, at whose runs the request line splits into tokens.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The second whitespace-separated token of the line, if there is one.
std::optional<std::string> second_token(std::string_view line) {
  const std::u32string text = utf8::decode(line);
  size_t position = 0;
  for (int token = 0; token < 2; ++token) {
    while (position < text.size() && is_whitespace(text[position])) ++position;
    if (position == text.size()) return std::nullopt;
    const size_t start = position;
    while (position < text.size() && !is_whitespace(text[position])) ++position;
    if (token == 1) return utf8::encode(std::u32string_view(text).substr(start, position - start));
  }
  return std::nullopt;
}

// A connection's sockets are in non-blocking mode: every read and write is tried at once and the
// task waits for its socket only when that is not ready, so a busy stream makes no trip through
// the scheduler for each chunk. A task whose sockets may be ready turn after turn still lets its
// worker serve other tasks now and then.
constexpr int READY_TURNS_BEFORE_YIELD = 64;

bool not_ready(const asio::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

asio::awaitable<asio::error_code> wait_until(auto& socket, tcp::socket::wait_type ready) {
  const auto [error] = co_await socket.async_wait(ready, AS_RESULT);
  co_return error;
}

asio::awaitable<void> let_others_run() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

asio::awaitable<std::tuple<asio::error_code, size_t>> read_some(tcp::socket& socket, asio::mutable_buffer buffer) {
  for (;;) {
    asio::error_code error;
    const size_t n = socket.read_some(buffer, error);
    if (!not_ready(error)) co_return std::tuple{error, n};
    if (const auto failed = co_await wait_until(socket, tcp::socket::wait_read))
      co_return std::tuple{failed, size_t{0}};
  }
}

// Writes what the socket takes now: true once all of `bytes` went, false when the socket is not
// ready for the rest.
OpResult<bool> write_ready(tcp::socket& socket, asio::const_buffer& bytes) {
  while (bytes.size() > 0) {
    asio::error_code error;
    const size_t n = socket.write_some(bytes, error);
    if (not_ready(error)) return false;
    if (error) return op_error(error.message());
    // A send that the system takes with zero bytes ends the write short.
    if (n == 0) return op_error("failed to write whole buffer");
    bytes += n;
  }
  return true;
}

asio::awaitable<OpResult<>> write_all(tcp::socket& socket, asio::const_buffer bytes) {
  for (;;) {
    const auto written = write_ready(socket, bytes);
    if (!written) co_return std::unexpected(written.error());
    if (*written) co_return OpResult<>{};
    if (const auto failed = co_await wait_until(socket, tcp::socket::wait_write)) co_return op_error(failed.message());
  }
}

// One relay direction: read up to 8 KiB, write it all, until the source's end of stream. A chunk
// that both sockets take at once costs no nested task frame.
asio::awaitable<OpResult<uint64_t>> copy_direction(tcp::socket& from, tcp::socket& to) {
  std::array<char, COPY_BUFFER_SIZE> buffer;
  uint64_t copied = 0;
  for (uint64_t chunk = 1;; ++chunk) {
    asio::error_code error;
    const size_t n = from.read_some(asio::buffer(buffer), error);
    if (not_ready(error)) {
      if (const auto failed = co_await wait_until(from, tcp::socket::wait_read)) co_return op_error(failed.message());
      continue;
    }
    if (error == asio::error::eof) break;
    if (error) co_return op_error(error.message());
    asio::const_buffer rest(buffer.data(), n);
    const auto written_at_once = write_ready(to, rest);
    if (!written_at_once) co_return std::unexpected(written_at_once.error());
    if (!*written_at_once) {
      const auto written = co_await write_all(to, rest);
      if (!written) co_return std::unexpected(written.error());
    }
    copied += n;
    if (chunk % READY_TURNS_BEFORE_YIELD == 0) co_await let_others_run();
  }
  // The destination sees the end of stream as its peer sent it. A peer already gone cannot take
  // it; that shows in the other direction.
  asio::error_code ignored;
  to.shutdown(tcp::socket::shutdown_send, ignored);
  co_return copied;
}

// Abandons the other direction as soon as one fails.
struct StopAtFirstFailure {
  template <class T>
  asio::cancellation_type_t operator()(const std::exception_ptr& thrown, const OpResult<T>& result) const {
    return (thrown || !result) ? asio::cancellation_type::all : asio::cancellation_type::none;
  }
};

asio::awaitable<OpResult<std::vector<tcp::endpoint>>> resolve_target(std::string host, uint16_t port) {
  // An IP literal is used as it is; a name goes to the system's resolver on the blocking pool.
  asio::error_code not_literal;
  const auto address = asio::ip::make_address(host, not_literal);
  if (!not_literal) co_return std::vector{tcp::endpoint(address, port)};
  const auto resolve = [host = std::move(host), port]() -> OpResult<std::vector<tcp::endpoint>> {
    tcp::resolver resolver(runtime::executor());
    asio::error_code error;
    const auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
    if (error) return op_error(error.message());
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    return endpoints;
  };
  co_return co_await runtime::run_blocking(resolve);
}

// Tries each address of the target in the order resolved; the last failure is the error.
asio::awaitable<OpResult<tcp::socket>> connect_to_target(const std::string& target) {
  const size_t colon = target.rfind(':');
  std::string host = target.substr(0, colon);
  const auto port = static_cast<uint16_t>(std::stoul(target.substr(colon + 1)));
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  const auto endpoints = co_await resolve_target(std::move(host), port);
  if (!endpoints) co_return std::unexpected(endpoints.error());
  if (endpoints->empty()) co_return op_error("could not resolve to any address");
  tcp::socket socket(co_await asio::this_coro::executor);
  const auto [error, connected] = co_await asio::async_connect(socket, *endpoints, AS_RESULT);
  if (error) co_return op_error(error.message());
  co_return socket;
}

// The next incoming connection, on a strand of its own so that its two relay directions never
// run at once. The listener is non-blocking: a connection already waiting is taken at once, so a
// burst of clients makes no trip through the scheduler for each; a client that gave up before it
// was taken is passed over, as the asynchronous accept does.
asio::awaitable<std::tuple<asio::error_code, tcp::socket>> accept_next(tcp::acceptor& listener) {
  for (;;) {
    asio::error_code error;
    tcp::socket client = listener.accept(asio::make_strand(listener.get_executor()), error);
    if (error == asio::error::connection_aborted || error.value() == EPROTO) continue;
    if (!not_ready(error)) co_return std::tuple{error, std::move(client)};
    if (const auto failed = co_await wait_until(listener, tcp::acceptor::wait_read)) {
      co_return std::tuple{failed, std::move(client)};
    }
  }
}

// A connection task: serves its client and prints how it failed, if it did. A task spawned on a
// strand would run inline in the accept loop up to its first wait (the request read and parsed, the
// target connected); it starts on the next free worker instead, so that the loop, which alone
// takes every connection, goes straight back to accepting.
asio::awaitable<void> serve_connection(tcp::socket client) {
  co_await let_others_run();
  const auto served = co_await handle_connection(std::move(client));
  if (!served) console::err_line("Failed to handle connection: " + served.error());
}

}  // namespace

OpResult<std::string> parse_request_target(std::string_view request) {
  const auto target = second_token(request.substr(0, request.find('\n')));
  if (!target) return op_error("Invalid request format");
  const auto parsed = url::parse(target->starts_with("http") ? *target : "https://" + *target);
  if (!parsed) return op_error("Failed to parse URL");
  // An empty host (file URLs, "scheme://" of other schemes) names nothing to connect to either.
  if (!parsed->host || parsed->host->empty()) return op_error("No host in URL");
  const uint16_t port = parsed->port.value_or(url::default_port(parsed->scheme).value_or(80));
  return *parsed->host + ":" + std::to_string(port);
}

// Closes with a reset rather than an end of stream.
void reset(tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

asio::awaitable<OpResult<std::pair<uint64_t, uint64_t>>> join_relay_copies(tcp::socket& client, tcp::socket& target) {
  const auto executor = co_await asio::this_coro::executor;
  const auto [order, thrown_up, up, thrown_down, down] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, copy_direction(client, target), asio::experimental::deferred),
          asio::co_spawn(executor, copy_direction(target, client), asio::experimental::deferred))
          .async_wait(StopAtFirstFailure{}, asio::use_awaitable);
  // The direction that finished first decides when both failed (the other was abandoned).
  for (const size_t direction : order) {
    const auto& thrown = direction == 0 ? thrown_up : thrown_down;
    const auto& result = direction == 0 ? up : down;
    if (thrown) std::rethrow_exception(thrown);
    if (!result) co_return std::unexpected(result.error());
  }
  co_return std::pair{*up, *down};
}

asio::awaitable<OpResult<>> handle_connection(tcp::socket client) {
  asio::error_code mode_error;
  client.non_blocking(true, mode_error);
  if (mode_error) co_return op_error(mode_error.message());
  std::array<char, FIRST_READ_SIZE> first_read{};
  const auto [read_error, n] = co_await read_some(client, asio::buffer(first_read));
  if (read_error == asio::error::eof) co_return OpResult<>{};
  if (read_error) co_return op_error(read_error.message());
  const std::string_view request_bytes(first_read.data(), n);
  const std::string request_text = utf8::to_valid(request_bytes);

  const auto target_text = parse_request_target(request_text);
  if (!target_text) co_return std::unexpected(target_text.error());
  // The target is all that is ever printed of a request: its lines carry login and extraction tokens.
  console::out_line("Connecting to target: " + *target_text);

  auto target = co_await connect_to_target(*target_text);
  if (!target) co_return std::unexpected(target.error());
  target->non_blocking(true, mode_error);
  if (mode_error) co_return op_error(mode_error.message());

  OpResult<> sent;
  if (request_text.starts_with("CONNECT")) {
    sent = co_await write_all(client, asio::buffer(CONNECT_REPLY));
  } else {
    sent = co_await write_all(*target, asio::buffer(request_bytes));
  }
  if (!sent) co_return sent;

  const auto relayed = co_await join_relay_copies(client, *target);
  if (!relayed) {
    // A relay broken off reaches both peers as the reset it is: an end of stream would pass a
    // reply that runs to the close, cut short, for a whole one.
    reset(client);
    reset(*target);
    co_return std::unexpected(relayed.error());
  }
  co_return OpResult<>{};
}

asio::awaitable<OpResult<>> start_proxy_server(uint32_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (port > 65535) co_return op_error("invalid socket address syntax");
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port));
  tcp::acceptor listener(co_await asio::this_coro::executor);
  asio::error_code error;
  listener.open(endpoint.protocol(), error);
#ifndef _WIN32
  // Lets a restarted process bind while old connections linger in TIME_WAIT; on Windows the same
  // option would let another program take the port over, so it stays off there.
  if (!error) listener.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  if (!error) listener.bind(endpoint, error);
  if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
  if (!error) listener.non_blocking(true, error);
  if (error) co_return op_error(error.message());
  console::out_line("Listening on " + address);

  for (uint64_t pass = 1;; ++pass) {
    if (pass % READY_TURNS_BEFORE_YIELD == 0) co_await let_others_run();
    console::out_lines({"Listening for connections 1 ", "Listening for connections 2 "});
    auto [accept_error, client] = co_await accept_next(listener);
    if (accept_error) {
      console::err_line("Failed to accept connection: " + accept_error.message());
      continue;
    }
    console::out_line("Accepted connection");
    auto on = client.get_executor();
    runtime::spawn(std::move(on), serve_connection(std::move(client)));
  }
}

asio::awaitable<void> run_proxy_server(uint32_t port) {
  const auto started = co_await start_proxy_server(port);
  if (!started) console::err_line("Failed to start proxy server: " + started.error());
}

}  // namespace korvane
