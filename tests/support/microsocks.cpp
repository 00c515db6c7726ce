#include "microsocks.h"

#include "ports/ports.h"

namespace korvane::testing {

Microsocks::Microsocks(const std::string& user, const std::string& password)
    : port_(static_cast<uint16_t>(find_free_port(40000, 49999, 0))) {
  process_.emplace(std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_), "-u", user,
                                            "-P", password},
                   port_);
}

}  // namespace korvane::testing
