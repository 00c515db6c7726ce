// Serving the embedded web assets: exact look-up in the perfect-hash table, the fallback chain
// that lets every route of the single-page interface receive the shell page, and expansion of
// the one asset asked for.
#pragma once

#include "desktop/data/app_context.h"
#include "op_result.h"

#include <string>
#include <string_view>

namespace korvane::desktop {

// The entry whose path equals `path` byte for byte, or null. Allocates nothing.
const Asset* find_asset(const AssetTable& table, std::string_view path);

// The asset served for a request path (the URL's path, with or without its leading "/"): the
// path itself, else path + ".html", else path + "/index.html", else "/index.html". Null only
// when the table has no shell page either.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path);

// The asset's bytes as built.
OpResult<std::string> expand_asset(const Asset& asset);

}  // namespace korvane::desktop
