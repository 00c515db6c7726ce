#include "desktop/data/url_scope.h"

#include "runtime/wildcard.h"

#include <cctype>
#include <string>

namespace korvane::desktop {
namespace {

// A URL's scheme is case-insensitive ("HTTPS://host" is an https address); the rest is compared
// as written.
std::string with_lower_case_scheme(std::string_view url) {
  std::string text(url);
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return text;
  for (size_t i = 0; i < colon; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return text;
}

}  // namespace

OpResult<void> check_url_scope(const UrlScope* scope, std::string_view url) {
  const std::string normalised = with_lower_case_scheme(url);
  if (scope && wildcard_match_any(scope->allow, normalised) && !wildcard_match_any(scope->deny, normalised)) return {};
  return op_error("url not allowed on the configured scope: " + std::string(url));
}

}  // namespace korvane::desktop
