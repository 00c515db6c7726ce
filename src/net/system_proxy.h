// The Windows system proxy as the HTTP client sees it: the current user's proxy settings as they are
// at the moment of the request, and WinINet's rules for which proxy, if any, serves an address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::net {

struct SystemProxySettings {
  bool enabled = false;  // ProxyEnable
  std::string server;    // ProxyServer: "host:port" for every scheme, or "scheme=host:port" entries
  std::string bypass;    // ProxyOverride: host patterns with `*` wildcards, and <local>
};

// As the registry holds them now; switched off when they cannot be read.
SystemProxySettings read_system_proxy_settings();

// The proxy, as a URL for the HTTP client, that serves scheme://host:port; none when the
// connection goes direct (proxy off, no entry for the scheme, or the host on the bypass list).
std::optional<std::string> proxy_for(const SystemProxySettings& settings, std::string_view scheme,
                                     std::string_view host, uint16_t port);

}  // namespace korvane::net
