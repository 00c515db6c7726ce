// The one HTTP client, on libcurl: a request with its proxy, connect time-out and redirects, run to
// its end on the calling thread (cancellable from any thread) or as a task of the shared runtime.
#pragma once

#include "op_result.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The proxy that the system-proxy store names for each address, as the store is at that moment.
struct SystemProxy {};

// A proxy address of the request's own ("http://host:port", "socks5://host:port"), empty for a
// direct connection; or the system proxy. The process's environment never chooses one.
using ProxyChoice = std::variant<std::string, SystemProxy>;

// Every member has an initialiser, so that a designated initialiser may leave any of them out.
struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  HeaderList headers{};
  std::optional<std::string> body{};
  std::string schemes = "http,https";  // allowed for the request and its redirects
  std::string ca_file{};               // trusted in place of the system's store; empty: the store
  std::optional<std::chrono::milliseconds> connect_timeout{};  // none: libcurl's own limit
  ProxyChoice proxy{};
};

struct HttpResponse {
  long status = 0;
  std::string status_text;  // the server's reason phrase
  std::string url;          // after redirects
  HeaderList headers;
  std::string body;
};

inline constexpr char REQUEST_CANCELED[] = "Request canceled";

// Follows up to ten redirects as browsers do. Fails with libcurl's description of what went
// wrong, or REQUEST_CANCELED once `cancelled` is set.
OpResult<HttpResponse> send(const HttpRequest& request, const std::atomic<bool>& cancelled);
OpResult<HttpResponse> send(const HttpRequest& request);

// The same request as a task: its network waits are the runtime's, so it holds no thread while
// it waits, and any number of them run side by side. Its connections end with it.
asio::awaitable<OpResult<HttpResponse>> send_on_runtime(HttpRequest request);

}  // namespace korvane::net
