// Resolution of the capability files against the permission families' definitions into the
// table of granted framework commands, as the application context carries it.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::tools {

struct ResolvedScope {
  std::vector<std::string> allow;  // URL patterns
  std::vector<std::string> deny;
  auto operator<=>(const ResolvedScope&) const = default;
};

struct ResolvedGrant {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<ResolvedScope> scope;
  auto operator<=>(const ResolvedGrant&) const = default;
};

// "plugin:<family without core:>|<command>" -> its distinct grants, sorted by command text.
using ResolvedAcl = std::map<std::string, std::vector<ResolvedGrant>>;

// `families`: one JSON document per family ({"family", "commands", "default"}); `capabilities`:
// one per capability file. Throws std::runtime_error naming the first reference that resolves
// to nothing.
ResolvedAcl resolve_acl(const std::vector<nlohmann::json>& families, const std::vector<nlohmann::json>& capabilities);

}  // namespace korvane::tools
