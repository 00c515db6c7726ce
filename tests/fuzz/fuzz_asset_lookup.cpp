// The asset store's look-up with arbitrary request paths: an exact hit is the asset of that very
// path, and resolving always ends in an asset of the table.
#include "desktop/data/app_context.h"
#include "desktop/data/asset_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace korvane::desktop::generated {
extern const AssetStore FUZZ_ASSETS;
}  // namespace korvane::desktop::generated

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane::desktop;
  const AssetTable& table = generated::FUZZ_ASSETS.table;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  if (const Asset* exact = find_asset(table, path); exact != nullptr && exact->path != path) std::abort();
  const Asset* served = resolve_asset(table, path);
  if (served == nullptr) std::abort();
  if (served < table.entries.data() || served >= table.entries.data() + table.entries.size()) std::abort();
  return 0;
}
