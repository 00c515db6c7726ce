// The ways of connecting that a set_proxy call asks for (its `mode`).
#pragma once

#include <cstdint>
#include <string>

namespace korvane::proxy {

enum class ProxyMode : uint32_t {
  Off = 0,          // disconnect
  SystemProxy = 1,  // core running, TUN off, system proxy on the core's mixed port
  DirectProxy = 2,  // no core; system proxy straight at the remote proxy
  Tun = 3,          // core running with its TUN device, system proxy cleared
};
// Any other number a call sends is kept as it came and acts as Off.

// The mode in decimal, as the console shows it.
inline std::string to_string(ProxyMode mode) { return std::to_string(static_cast<uint32_t>(mode)); }

}  // namespace korvane::proxy
