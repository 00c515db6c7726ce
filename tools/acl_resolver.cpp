/*
 * Turns capability documents into a map from command key to the grants allowing that command,
 * checked against permission-family documents. Resolver indexes the families by name, and its
 * expand turns a permission identifier into allowed or denied commands. resolve_acl walks each
 * capability's permissions, builds a grant from the capability's local, windows and webviews plus
 * any URL scope, and adds it once per allowed command. Denied keys are gathered and erased only
 * after every capability, so a deny removes a command's grants whichever capability or order it
 * came from. Malformed input throws std::runtime_error, or a json exception where a required key
 * is missing.
 */
#include "acl_resolver.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace korvane::tools {
namespace {

using nlohmann::json;

// Only families named with this prefix are taken in by "core:default", and the prefix is cut from
// their command keys.
constexpr std::string_view CORE_PREFIX = "core:";
constexpr std::string_view CORE_DEFAULT = "core:default";

struct Family {
  std::string name;
  std::vector<std::string> commands;
  std::vector<std::string> default_set;  // permission names
};

// The one command a permission name of the family stands for: "allow-set-size" -> "set_size".
struct PermissionTarget {
  const Family* family;
  std::string command;
  bool allow;
};

// "set_size" gives "set-size", the form used in "allow-set-size".
std::string permission_suffix(std::string command) {
  std::ranges::replace(command, '_', '-');
  return command;
}

// Family "core:window" with command "set_size" gives "plugin:window|set_size"; a family without
// the prefix keeps its whole name.
std::string command_key(const Family& family, const std::string& command) {
  std::string_view name = family.name;
  if (name.starts_with(CORE_PREFIX)) name.remove_prefix(CORE_PREFIX.size());
  return "plugin:" + std::string(name) + "|" + command;
}

class Resolver {
 public:
  explicit Resolver(const std::vector<json>& documents) {
    for (const json& document : documents) {
      Family family{document.at("family").get<std::string>(), document.at("commands").get<std::vector<std::string>>(),
                    document.at("default").get<std::vector<std::string>>()};
      const std::string name = family.name;
      // A second family of the same name throws instead of replacing the first.
      if (!families_.emplace(name, std::move(family)).second) throw std::runtime_error("family defined twice: " + name);
    }
  }

  // Every permission an identifier stands for, sets expanded.
  std::vector<PermissionTarget> expand(const std::string& identifier) const {
    // "core:default" is the union of the default sets of every core: family, in the map's name
    // order.
    if (identifier == CORE_DEFAULT) {
      std::vector<PermissionTarget> targets;
      for (const auto& [name, family] : families_) {
        if (!name.starts_with(CORE_PREFIX)) continue;
        for (const std::string& permission : family.default_set) targets.push_back(target(family, permission));
      }
      return targets;
    }
    // The last colon splits family from permission, so family names may hold colons.
    // "core:window:allow-set-size" gives family "core:window" and permission "allow-set-size".
    const size_t colon = identifier.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("permission without a family: " + identifier);
    const auto family = families_.find(identifier.substr(0, colon));
    if (family == families_.end()) throw std::runtime_error("unknown permission family in " + identifier);
    const std::string permission = identifier.substr(colon + 1);
    // "default" expands the family's default set; any other name must be one allow or deny
    // permission.
    if (permission != "default") return {target(family->second, permission)};
    std::vector<PermissionTarget> targets;
    for (const std::string& member : family->second.default_set) targets.push_back(target(family->second, member));
    return targets;
  }

 private:
  // The first command whose allow- or deny- name matches wins. The returned family pointer points
  // into families_ and stays valid only while the Resolver lives.
  static PermissionTarget target(const Family& family, const std::string& permission) {
    for (const std::string& command : family.commands) {
      if (permission == "allow-" + permission_suffix(command)) return {&family, command, true};
      if (permission == "deny-" + permission_suffix(command)) return {&family, command, false};
    }
    throw std::runtime_error("unknown permission " + family.name + ":" + permission);
  }

  std::map<std::string, Family> families_;
};

// A missing list gives no patterns; every entry must be an object with "url" as its only key.
std::vector<std::string> url_patterns(const json& reference, const char* list) {
  std::vector<std::string> urls;
  for (const json& entry : reference.value(list, json::array())) {
    if (!entry.is_object() || entry.size() != 1 || !entry.contains("url")) {
      throw std::runtime_error("a scope entry must be a map with the single key \"url\"");
    }
    urls.push_back(entry.at("url").get<std::string>());
  }
  return urls;
}

}  // namespace

ResolvedAcl resolve_acl(const std::vector<json>& families, const std::vector<json>& capabilities) {
  const Resolver resolver(families);
  ResolvedAcl acl;
  std::set<std::string> denied;
  for (const json& capability : capabilities) {
    if (capability.contains("remote")) throw std::runtime_error("remote origins are not supported");
    // A capability without local counts as local, and one without windows or webviews gets empty
    // lists; no scope yet.
    ResolvedGrant base{capability.value("local", true), capability.value("windows", std::vector<std::string>{}),
                       capability.value("webviews", std::vector<std::string>{}), std::nullopt};
    for (const json& reference : capability.at("permissions")) {
      // Copied for each reference, so one reference's scope does not carry over to the next.
      ResolvedGrant grant = base;
      const std::string identifier =
          reference.is_string() ? reference.get<std::string>() : reference.at("identifier").get<std::string>();
      // A scope is set only when the reference names allow or deny; otherwise the grant stays
      // unscoped.
      if (reference.is_object() && (reference.contains("allow") || reference.contains("deny"))) {
        grant.scope = ResolvedScope{url_patterns(reference, "allow"), url_patterns(reference, "deny")};
      }
      for (const PermissionTarget& target : resolver.expand(identifier)) {
        const std::string key = command_key(*target.family, target.command);
        if (!target.allow) {
          denied.insert(key);
          continue;
        }
        auto& grants = acl[key];
        // An equal grant reached again, through another identifier or capability, is stored once.
        if (std::ranges::find(grants, grant) == grants.end()) grants.push_back(grant);
      }
    }
  }
  // Denials are applied after every allow, so a denied command has no entry at all in the result.
  for (const std::string& key : denied) acl.erase(key);
  return acl;
}

}  // namespace korvane::tools
