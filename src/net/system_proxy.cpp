/*
 * Reads the current user's proxy settings from the registry and decides, by WinINet's rules, which
 * proxy serves one scheme, host and port. read_system_proxy_settings yields the three values, and
 * proxy_for checks them in a fixed order: first the switch, then the bypass list, then the server
 * entries for the lower-cased scheme. Both lists are split into entries in the same way. A server
 * address given without a scheme becomes a URL that the HTTP client can take.
 */
#include "net/system_proxy.h"

#include "platform/registry.h"
#include "runtime/wildcard.h"

#include <algorithm>
#include <cctype>
#include <variant>
#include <vector>

namespace korvane::net {
namespace {

// WinINet separates the entries of both lists by semicolons, and takes blanks as separators too.
std::vector<std::string_view> entries_of(std::string_view list) {
  std::vector<std::string_view> entries;
  size_t at = 0;
  while (at < list.size()) {
    // find_first_of gives npos at the last entry, and min clamps that to the list's end; two
    // separators in a row give end == at, so "a;;b" yields only "a" and "b".
    const size_t end = std::min(list.find_first_of("; \t", at), list.size());
    if (end > at) entries.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return entries;
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// <local> stands for every host name without a dot. A pattern may name a scheme in front and a
// port behind the host.
bool bypassed(std::string_view bypass, std::string_view scheme, std::string_view host, uint16_t port) {
  const std::string host_and_port = std::string(host) + ":" + std::to_string(port);
  for (std::string_view pattern : entries_of(bypass)) {
    if (lower(pattern) == "<local>") {
      // A host with a colon, such as an IPv6 address, is not local even without a dot.
      if (host.find_first_of(".:") == std::string_view::npos) return true;
      continue;
    }
    if (const size_t separator = pattern.find("://"); separator != std::string_view::npos) {
      if (lower(pattern.substr(0, separator)) != scheme) continue;
      pattern.remove_prefix(separator + 3);
    }
    // The pattern is tried on the bare host and on host:port, so a pattern naming a port can match
    // the second form.
    if (wildcard_match(pattern, host, LetterCase::Ignored) ||
        wildcard_match(pattern, host_and_port, LetterCase::Ignored)) {
      return true;
    }
  }
  return false;
}

std::string as_url(std::string_view address, std::string_view default_scheme) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return std::string(default_scheme) + "://" + std::string(address);
}

// The scheme's own entry, else the entry for all schemes, else the SOCKS entry (WinINet speaks
// SOCKS version 4 to it).
std::optional<std::string> server_for(std::string_view servers, std::string_view scheme) {
  std::optional<std::string_view> own, for_all, socks;
  for (const std::string_view entry : entries_of(servers)) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!for_all) for_all = entry;
      continue;
    }
    const std::string name = lower(entry.substr(0, equals));
    const std::string_view address = entry.substr(equals + 1);
    if (address.empty()) continue;
    if (name == scheme && !own) own = address;
    if (name == "socks" && !socks) socks = address;
  }
  if (own) return as_url(*own, "http");
  if (for_all) return as_url(*for_all, "http");
  if (socks) return as_url(*socks, "socks4");
  return std::nullopt;
}

}  // namespace

SystemProxySettings read_system_proxy_settings() {
  platform::RegKey key = nullptr;
  if (platform::reg_open_current_user_key(platform::INTERNET_SETTINGS_SUBKEY, platform::KEY_READ_ACCESS, key) !=
      platform::STATUS_OK) {
    // Settings that cannot be opened are the defaults, with enabled false, so every request goes
    // direct.
    return {};
  }
  SystemProxySettings settings;
  platform::RegValue value;
  if (platform::reg_query_value(key, "ProxyEnable", value) == platform::STATUS_OK) {
    // A value of another type leaves the field at its default, here and for the two strings below.
    if (const auto* flag = std::get_if<platform::RegDword>(&value)) settings.enabled = flag->value != 0;
  }
  if (platform::reg_query_value(key, "ProxyServer", value) == platform::STATUS_OK) {
    if (const auto* text = std::get_if<platform::RegSz>(&value)) settings.server = text->text;
  }
  if (platform::reg_query_value(key, "ProxyOverride", value) == platform::STATUS_OK) {
    if (const auto* text = std::get_if<platform::RegSz>(&value)) settings.bypass = text->text;
  }
  platform::reg_close_key(key);
  return settings;
}

std::optional<std::string> proxy_for(const SystemProxySettings& settings, std::string_view scheme,
                                     std::string_view host, uint16_t port) {
  if (!settings.enabled) return std::nullopt;
  // The scheme is lowered once, so "HTTPS" matches both the bypass prefixes and the server entry
  // names.
  const std::string scheme_name = lower(scheme);
  if (bypassed(settings.bypass, scheme_name, host, port)) return std::nullopt;
  return server_for(settings.server, scheme_name);
}

}  // namespace korvane::net
