// libcurl's transfers on the shared runtime: one multi handle whose sockets and timer the
// runtime watches, so that no thread waits for the network.
#pragma once

#include <asio/awaitable.hpp>
#include <curl/curl.h>

namespace korvane::net {

// Sets libcurl up for the process, once; called before any handle is made.
void curl_ready();

// Performs the transfer that the handle is set up for and yields libcurl's result. The handle is
// the caller's again once this has ended.
asio::awaitable<CURLcode> run_transfer(CURL* handle);

}  // namespace korvane::net
