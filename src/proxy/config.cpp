/*
 * Edits config.yaml by loading the whole file afresh on each call, changing the parsed YamlValue
 * and writing the whole document back through write_config. YamlManager holds only the path, so
 * successive update calls share nothing in memory and each one reads what the previous one wrote.
 * create first unpacks the core archive when it is present, and then resolves the path under the
 * home folder. The update methods fill the keys the proxy core needs: the mixed port, tun, the
 * upstream proxies, and rules that route everything else through "socks".
 */
#include "proxy/config.h"

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/home.h"
#include "ports/port_text.h"
#include "ports/ports.h"
#include "proxy/proxy_mode.h"
#include "proxy/yaml_reader.h"
#include "proxy/yaml_writer.h"
#include "runtime/console.h"
#include "runtime/utf8.h"

#include <random>

namespace korvane::proxy {
namespace {

// Shared by set_value and update_tun, the two edits that need a mapping root.
constexpr std::string_view ROOT_NOT_MAPPING = "Invalid YAML structure: root should be a mapping";

// Gives 0..999 from a generator that is seeded once per thread, so device names run from "kvn0" to
// "kvn999".
uint32_t draw_device_number() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator()) % 1000;
}

// The list as the debugging line shows it: every `password` entry of its mappings left out.
YamlValue without_passwords(const YamlValue& value) {
  // Works on a copy, so the document that is written keeps its passwords.
  YamlValue shown = value;
  if (shown.is_mapping())
    std::erase_if(shown.entries(), [](const YamlEntry& entry) { return entry.key.is_text("password"); });
  // The filter recurses into sequence items and into the values of the entries that remain, so
  // nested `password` keys go too.
  for (auto& item : shown.items()) item = without_passwords(item);
  for (auto& entry : shown.entries()) entry.value = without_passwords(entry.value);
  return shown;
}

// The name is always "socks", which is the target of the MATCH rule in update_rules.
void rewrite_proxy(YamlValue& proxy, std::string_view ip, std::string_view port, std::string_view uname,
                   std::string_view passwd, std::string_view dialtype) {
  proxy.insert("name", YamlValue::text("socks"));
  proxy.insert("type", YamlValue::text(std::string(dialtype)));
  proxy.insert("server", YamlValue::text(std::string(ip)));
  // Uses the 64-bit parse, not parse_port, so "+1080" is written as 1080 and 70000 is written as
  // it stands; text that does not parse leaves the key as it was.
  if (const auto number = parse_port_number(port)) proxy.insert("port", YamlValue::integer(*number));
  proxy.insert("username", YamlValue::text(std::string(uname)));
  proxy.insert("password", YamlValue::text(std::string(passwd)));
  proxy.insert("udp", YamlValue::boolean(true));
}

}  // namespace

OpResult<YamlManager> YamlManager::create() {
  // Extraction runs before the path is resolved; only an archive-level failure stops create.
  if (core_archive_present()) {
    if (auto extracted = extract_core_archive(); !extracted) return std::unexpected(extracted.error());
  }
  const auto home = platform::home_dir();
  if (!home) return op_error("无法获取用户主目录");
  auto path = utf8::path_utf8(*home / ".kvn" / "config.yaml");
  if (!path) return op_error("无法转换路径为字符串");
  YamlManager manager;
  manager.path = std::move(*path);
  return manager;
}

OpResult<YamlValue> YamlManager::load_config() const {
  auto text = platform::read_file(utf8::text_path(path));
  if (!text) return std::unexpected(text.error());
  // Invalid UTF-8 is refused before parse_yaml sees the text.
  if (!is_valid_utf8(*text)) return op_error("stream did not contain valid UTF-8");
  return parse_yaml(*text);
}

OpResult<std::optional<YamlValue>> YamlManager::get_value(std::string_view key) const {
  auto document = load_config();
  if (!document) return std::unexpected(document.error());
  // A root that is not a mapping gives none here, while set_value treats it as an error.
  if (!document->is_mapping()) return std::nullopt;
  const YamlValue* value = document->find(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

OpResult<> YamlManager::set_value(std::string_view key, YamlValue value) const {
  auto document = load_config();
  if (!document) return std::unexpected(document.error());
  if (!document->is_mapping()) return op_error(std::string(ROOT_NOT_MAPPING));
  document->insert(key, std::move(value));
  return write_config(*document);
}

OpResult<> YamlManager::write_config(const YamlValue& document) const {
  auto text = write_yaml(document);
  if (!text) return std::unexpected(text.error());
  // When write_yaml fails, replace_file is never called and the file stays as it was.
  return platform::replace_file(utf8::text_path(path), *text);
}

OpResult<> YamlManager::update_port() const {
  console::out_line("update_port  配置端口");
  // The first get() in the process probes for a port, and later calls reuse that number, so the
  // file matches the port this process uses.
  auto result = set_value("mixed-port", YamlValue::integer(MIXED_PORT.get()));
  if (!result) {
    console::out_line("update_port  manager.set_value 执行失败: " + result.error());
    return result;
  }
  console::out_line("update_port  manager.set_value 执行成功");
  console::out_line("update_port  配置端口完成");
  return {};
}

OpResult<> YamlManager::update_tun(ProxyMode mode) const {
  auto document = load_config();
  if (!document) return std::unexpected(document.error());
  if (!document->is_mapping()) return op_error(std::string(ROOT_NOT_MAPPING));
  YamlValue* tun = document->find("tun");
  // A missing `tun` is created as an empty mapping; an existing one must be an untagged mapping.
  if (tun == nullptr) tun = &document->insert("tun", YamlValue::mapping());
  if (!tun->is_mapping() || tun->tagged()) return op_error("Invalid YAML structure: tun should be a mapping");
  // Any mode other than Tun writes false.
  tun->insert("enable", YamlValue::boolean(mode == ProxyMode::Tun));
  // A new name is drawn on every call, for example "kvn42".
  tun->insert("device", YamlValue::text("kvn" + std::to_string(draw_device_number())));
  return write_config(*document);
}

OpResult<> YamlManager::update_proxies(std::string_view ip, std::string_view port, std::string_view uname,
                                       std::string_view passwd, ProxyMode mode, std::string_view dialtype) const {
  // Returns before loading, so the file is not even read in this mode.
  if (mode == ProxyMode::DirectProxy) return {};
  // One read for the whole edit: the list is changed in the document it came from.
  auto document = load_config();
  if (!document) return std::unexpected(document.error());
  // A root that is not a mapping is reported the same way as a missing `proxies`.
  YamlValue* proxies = document->is_mapping() ? document->find("proxies") : nullptr;
  if (proxies == nullptr) return op_error("proxies is None");
  if (!proxies->is_sequence()) return op_error("proxies is not a sequence");
  for (auto& proxy : proxies->items()) {
    // One bad item aborts before write_config, so the file keeps every earlier item as it was,
    // even though those items were already rewritten in memory.
    if (!proxy.is_mapping()) return op_error("proxy is not a mapping");
    if (proxy.find("name") != nullptr) rewrite_proxy(proxy, ip, port, uname, passwd, dialtype);
  }
  // A write_yaml failure here only prints its error text; the document is still written.
  auto shown = write_yaml(without_passwords(*proxies), YamlLayout::Flow);
  console::out_line(shown ? *shown : shown.error());
  return write_config(*document);
}

OpResult<> YamlManager::update_rules(std::string_view site_keyword, std::string_view api_keyword) const {
  // The two DIRECT keyword rules come before the catch-all MATCH so that they are checked first.
  const std::vector<std::string> rules = {
      "DOMAIN-KEYWORD," + std::string(site_keyword) + ",DIRECT",
      "DOMAIN-KEYWORD," + std::string(api_keyword) + ",DIRECT",
      "MATCH,socks",
  };
  // Replaces the whole `rules` sequence; earlier rules are not kept.
  return set_value("rules", YamlValue::sequence(collect_rule_values(rules)));
}

std::vector<YamlValue> YamlManager::collect_rule_values(const std::vector<std::string>& rules) {
  std::vector<YamlValue> values;
  values.reserve(rules.size());
  for (const auto& rule : rules) values.push_back(YamlValue::text(rule));
  return values;
}

}  // namespace korvane::proxy
