/*
 * Runs a tinyproxy for tests on a free loopback port between 40000 and 49999, with its
 * configuration and log in a fresh /tmp folder; the destructor ends the process before deleting
 * that folder.
 */
#include "tinyproxy.h"

#include "ports/ports.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace korvane::testing {

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password)
    : port_(static_cast<uint16_t>(find_free_port(40000, 49999, 0))) {
  char pattern[] = "/tmp/korvane-tinyproxy-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
  if (!::mkdtemp(pattern)) throw std::runtime_error("no folder for tinyproxy");
  folder_ = pattern;
  const auto config = folder_ / "tinyproxy.conf";
  std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                        << "BasicAuth " << user << " " << password << "\n"
                        << "LogLevel Critical\nLogFile \"" << (folder_ / "tinyproxy.log").string() << "\"\n"
                        << "DisableViaHeader Yes\n";
  process_.emplace(std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()}, port_);
}

Tinyproxy::~Tinyproxy() {
  process_.reset();
  std::filesystem::remove_all(folder_);
}

}  // namespace korvane::testing
