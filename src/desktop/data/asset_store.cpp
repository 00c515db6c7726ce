/*
 * Looks up embedded assets in the generated perfect-hash table and expands their Brotli bytes;
 * resolve_asset layers the route fallbacks on top of the exact look-up in find_asset.
 */
#include "desktop/data/asset_store.h"

#include "desktop/formats/perfect_hash.h"

#include <brotli/decode.h>

namespace korvane::desktop {

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  // An empty table has no slot to probe, so it answers null before any hashing.
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const PerfectHashes hashes = perfect_hashes(table.key, path);
  const auto& [d1, d2] = table.displacements[perfect_bucket(hashes, table.displacements.size())];
  const Asset& entry = table.entries[perfect_index(hashes, d1, d2, table.entries.size())];
  // The hash sends any key to some slot, including paths that are not in the table, so the stored
  // path must still match.
  return entry.path == path ? &entry : nullptr;
}

const Asset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // Slashes are stripped at both ends and one leading slash restored: "/docs/" and "docs" both try
  // "/docs", then "/docs.html", then "/docs/index.html". The root trims to empty and goes from "/"
  // straight to "/index.html".
  const std::string key = "/" + std::string(trimmed);
  if (const Asset* asset = find_asset(table, key)) return asset;
  if (!trimmed.empty()) {
    if (const Asset* asset = find_asset(table, key + ".html")) return asset;
    if (const Asset* asset = find_asset(table, key + "/index.html")) return asset;
  }
  return find_asset(table, "/index.html");
}

OpResult<std::string> expand_asset(const Asset& asset) {
  std::string bytes(asset.size, '\0');
  size_t expanded = bytes.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &expanded,
                                              reinterpret_cast<uint8_t*>(bytes.data()));
  // The buffer holds exactly asset.size bytes, so output that would be larger fails to decode, and
  // shorter output fails the size test.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || expanded != asset.size) {
    return op_error("corrupt embedded asset " + std::string(asset.path));
  }
  return bytes;
}

}  // namespace korvane::desktop
