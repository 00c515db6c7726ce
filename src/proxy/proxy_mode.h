// The ways of connecting that a set_proxy call asks for (its `mode`).
#pragma once

#include <cstdint>

namespace korvane::proxy {

enum class ProxyMode : uint32_t {
  Off = 0,          // disconnect
  SystemProxy = 1,  // core running, TUN off, system proxy on the core's mixed port
  DirectProxy = 2,  // no core; system proxy straight at the remote proxy
  Tun = 3,          // core running with its TUN device, system proxy cleared
};

}  // namespace korvane::proxy
