// The HTTP client's URL scope check: the address must match an allow pattern and no deny pattern.
#pragma once

#include "desktop/data/app_context.h"
#include "op_result.h"

#include <string_view>

namespace korvane::desktop {

// Refusal carries "url not allowed on the configured scope: <url>". A command granted without a
// scope (null) has nothing that allows an address.
OpResult<void> check_url_scope(const UrlScope* scope, std::string_view url);

}  // namespace korvane::desktop
