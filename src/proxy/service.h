// The connect and disconnect sequences. Overlapping sequences take turns, in the order they were
// called, for their configuration edits, stop, core start and registry writes, which so never
// interleave; a connect's wait for its core is not part of its turn.
#pragma once

#include "op_result.h"
#include "proxy/proxy_mode.h"
#include "proxy/system_win.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace korvane::proxy {

// The six values of a set_proxy call, as the web interface sent them.
struct ProxyRequest {
  std::string ip;
  std::string port;  // the upstream's port (modes 1 and 3), the system proxy's port (mode 2)
  std::string uname;
  std::string passwd;
  ProxyMode mode = ProxyMode::Off;
  std::string dialtype;
};

// Rewrites config.yaml for the request, stops what ran before, then starts the core and sets the
// system proxy side by side. Fails only in the preparations; the core start and the system-proxy
// step are never reported. Ends once the core ended (a later stop ends it) or core_wait_limit
// passed.
asio::awaitable<OpResult<>> start_service(ProxyRequest request,
                                          std::chrono::steady_clock::duration core_wait_limit = CORE_WAIT_LIMIT);

// Ends every core and, unless mode is SystemProxy, clears the system proxy (a failure to clear is
// only printed). Fails only when taskkill cannot be started.
asio::awaitable<OpResult<>> stop_service(ProxyMode mode);

using StepResults = std::pair<OpResult<>, OpResult<>>;

// Runs the core start and the system-proxy step side by side, the core start first until it
// waits; yields both results in that order.
asio::awaitable<StepResults> join_core_and_system_proxy(asio::awaitable<OpResult<>> core_start,
                                                        asio::awaitable<OpResult<>> system_proxy_step);

// Starts .kvn/kvn.exe with .kvn/config.yaml, except in DirectProxy mode.
asio::awaitable<OpResult<>> start_core(ProxyMode mode,
                                       std::chrono::steady_clock::duration wait_limit = CORE_WAIT_LIMIT);

// SystemProxy: the system proxy on 127.0.0.1:MIXED_PORT; DirectProxy: on ip:port; else cleared.
asio::awaitable<OpResult<>> apply_system_proxy(std::string ip, std::string port, ProxyMode mode);

}  // namespace korvane::proxy
