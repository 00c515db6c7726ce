// The two loopback ports of a process: DIAL_PORT (the relay) and MIXED_PORT (the proxy core).
#pragma once

#include <cstdint>
#include <mutex>

namespace korvane {

// A port in min..max (both included) that could be bound on 127.0.0.1 when probed, else fallback.
uint32_t find_free_port(uint16_t min, uint16_t max, uint32_t fallback);

uint32_t init_dial_port();
uint32_t init_mixed_port();

// A value chosen by its initialiser on first read, once per process; a concurrent first reader
// waits for that choice and reads the same number.
class LazyPort {
 public:
  constexpr explicit LazyPort(uint32_t (*init)()) : init_(init) {}
  LazyPort(const LazyPort&) = delete;
  LazyPort& operator=(const LazyPort&) = delete;

  uint32_t get() const {
    std::call_once(once_, [this] { value_ = init_(); });
    return value_;
  }
  operator uint32_t() const { return get(); }

 private:
  uint32_t (*init_)();
  mutable std::once_flag once_;
  mutable uint32_t value_ = 0;
};

// The relay's port: random in 20000..29999, 20080 when ten probes fail.
extern LazyPort DIAL_PORT;
// The proxy core's mixed-port: random in 10000..19999, 10080 when ten probes fail.
extern LazyPort MIXED_PORT;

}  // namespace korvane
