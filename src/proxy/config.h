// The editor of the proxy core's config.yaml in the .kvn home folder, and the unpacking of the
// core archive that every connect runs before it.
#pragma once

#include "op_result.h"
#include "proxy/proxy_mode.h"
#include "proxy/yaml_value.h"
#include "settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::proxy {

// Whether the metadata of "./z.zip" in the working directory can be read.
bool core_archive_present();

// Unpacks "./z.zip" of the working directory into .config/mihomo in the home folder, printing
// its progress on standard error. Entry failures are printed and skipped; only archive-level
// failures (no home folder, target folder, opening or reading the archive) are returned. The
// archive is deleted once, after its last entry, when a file was unpacked and nothing failed on
// the writing side. Blocks while it runs.
OpResult<> extract_core_archive();

// Reads and rewrites config.yaml whole on every operation; keeps no document in between.
// Every method blocks while the file is read and written.
class YamlManager {
 public:
  // Unpacks "./z.zip" when it is there, then fixes `path` (the file need not exist yet).
  static OpResult<YamlManager> create();

  OpResult<YamlValue> load_config() const;
  // The value of the top-level `key`; none when it is absent or the root is no mapping.
  OpResult<std::optional<YamlValue>> get_value(std::string_view key) const;
  OpResult<> set_value(std::string_view key, YamlValue value) const;

  // `mixed-port` = MIXED_PORT.
  OpResult<> update_port() const;
  // `tun`: `enable` (mode 3 only) and a fresh `device` name.
  OpResult<> update_tun(ProxyMode mode) const;
  // Every `proxies` entry with a `name` becomes the upstream "socks"; nothing happens in mode 2.
  OpResult<> update_proxies(std::string_view ip, std::string_view port, std::string_view uname, std::string_view passwd,
                            ProxyMode mode, std::string_view dialtype) const;
  // `rules` = the two service domains DIRECT, everything else through "socks".
  OpResult<> update_rules(std::string_view site_keyword = settings::SITE_KEYWORD,
                          std::string_view api_keyword = settings::API_KEYWORD) const;

  static std::vector<YamlValue> collect_rule_values(const std::vector<std::string>& rules);

  std::string path;

 private:
  OpResult<> write_config(const YamlValue& document) const;
};

}  // namespace korvane::proxy
