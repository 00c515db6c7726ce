// The loopback relay: a small forward proxy on 127.0.0.1 through which the web interface's
// request layer reaches the service, connecting directly to each request's target.
#pragma once

#include "op_result.h"
#include "ports/ports.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// Binds 127.0.0.1:port and accepts for ever, one detached task per connection. Returns only
// when binding fails, with that error.
asio::awaitable<OpResult<>> start_proxy_server(uint32_t port = DIAL_PORT);

// The listener task that start-up spawns: runs start_proxy_server and prints its bind failure.
asio::awaitable<void> run_proxy_server(uint32_t port = DIAL_PORT);

// Serves one accepted client to its end: one request read once, a connection to its target, the
// CONNECT reply or the request passed on, then raw relay both ways. The first error ends it.
asio::awaitable<OpResult<>> handle_connection(asio::ip::tcp::socket client);

// "host:port" named by the request line of a proxy request, or "Invalid request format",
// "Failed to parse URL" or "No host in URL".
OpResult<std::string> parse_request_target(std::string_view request);

// Copies client to target and target to client side by side until both reach end of stream
// (the byte counts of the two directions), or until the first error, which abandons the other.
asio::awaitable<OpResult<std::pair<uint64_t, uint64_t>>> join_relay_copies(asio::ip::tcp::socket& client,
                                                                           asio::ip::tcp::socket& target);

}  // namespace korvane
