// The proxy service's operations on the system: running and ending the proxy core process, and
// setting or clearing the current user's system proxy.
#pragma once

#include "op_result.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace korvane::proxy {

// How long a core start waits for the core to end; a core that keeps running outlasts it.
inline constexpr std::chrono::steady_clock::duration CORE_WAIT_LIMIT = std::chrono::seconds(30);

// Starts the core at core_path with `-f config_path` and waits for it, at most wait_limit, without
// holding a thread. The process is never ended here; "Process timed out" when it outlasts the wait.
asio::awaitable<OpResult<>> run_core_command(std::string core_path, std::string config_path,
                                             std::chrono::steady_clock::duration wait_limit = CORE_WAIT_LIMIT);

// Ends every kvn.exe process with taskkill; fails only when taskkill cannot be started.
// Blocks the calling thread until taskkill has ended.
OpResult<> kill_core();

// ProxyServer = host:port, ProxyEnable = 1, ProxyOverride = the local bypass list, then tells
// the system. Stops at the first failing registry step.
OpResult<> set_system_proxy(const std::string& host, uint16_t port);

// Deletes ProxyServer (a missing value is a failure), ProxyEnable = 0, then tells the system.
OpResult<> clear_system_proxy();

}  // namespace korvane::proxy
