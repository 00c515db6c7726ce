/*
 * Builds a hash-and-displace perfect-hash table: texts are split into buckets by their hashes,
 * each bucket is placed by searching displacement pairs, and a new key is derived and tried
 * whenever some bucket cannot be placed. Hashing, bucket choice and slot choice all go through
 * desktop::perfect_hashes, perfect_bucket and perfect_index, so a look-up must use those same
 * functions with the returned key and displacements.
 */
#include "perfect_hash_builder.h"

#include "desktop/formats/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace korvane::tools {
namespace {

using desktop::PerfectHashes;

// Average bucket size: 36 paths make 8 buckets.
constexpr size_t LAMBDA = 5;
constexpr uint64_t FIRST_KEY = 0x6b6f7276616e6531ULL;
constexpr int KEY_ATTEMPTS = 10000;

// Places every bucket, largest first, at the first displacement pair whose slots are all free.
std::optional<PerfectHashMap> try_key(uint64_t key, const std::vector<std::string>& texts, size_t bucket_count) {
  const size_t n = texts.size();
  std::vector<PerfectHashes> hashes;
  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < n; ++i) {
    hashes.push_back(desktop::perfect_hashes(key, texts[i]));
    buckets[desktop::perfect_bucket(hashes.back(), bucket_count)].push_back(i);
  }
  std::vector<size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Largest buckets first, equal sizes in bucket order: the same table on every build.
  std::ranges::sort(
      order, [&](size_t a, size_t b) { return std::pair(buckets[b].size(), a) < std::pair(buckets[a].size(), b); });

  // Every slot starts at n, meaning empty, and there is one displacement pair per bucket.
  PerfectHashMap map{key, std::vector<std::pair<uint32_t, uint32_t>>(bucket_count), std::vector<size_t>(n, n)};
  std::vector<size_t> placed;
  for (const size_t bucket : order) {
    bool found = false;
    // Each bucket tries at most n times n pairs before this key is given up.
    for (uint32_t d1 = 0; d1 < n && !found; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !found; ++d2) {
        placed.clear();
        for (const size_t text : buckets[bucket]) {
          const size_t slot = desktop::perfect_index(hashes[text], d1, d2, n);
          // A slot is rejected if an earlier bucket holds it or if this bucket already picked it.
          if (map.slots[slot] != n || std::ranges::find(placed, slot) != placed.end()) break;
          placed.push_back(slot);
        }
        if (placed.size() != buckets[bucket].size()) continue;
        for (size_t i = 0; i < placed.size(); ++i) map.slots[placed[i]] = buckets[bucket][i];
        map.displacements[bucket] = {d1, d2};
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return map;
}

}  // namespace

PerfectHashMap build_perfect_hash(const std::vector<std::string>& texts) {
  if (std::set<std::string>(texts.begin(), texts.end()).size() != texts.size()) {
    throw std::runtime_error("duplicate key in perfect-hash input");
  }
  // With no texts, the map is the default one: key 0, no displacements, no slots.
  if (texts.empty()) return {};
  // Ceiling division: 36 texts with LAMBDA 5 give 8 buckets.
  const size_t bucket_count = (texts.size() + LAMBDA - 1) / LAMBDA;
  uint64_t key = FIRST_KEY;
  for (int attempt = 0; attempt < KEY_ATTEMPTS; ++attempt) {
    if (auto map = try_key(key, texts, bucket_count)) return *map;
    // The next key depends only on the previous one, so the sequence of keys tried is the same on
    // every build.
    key = desktop::mix64(key + 0x9e3779b97f4a7c15ULL);
  }
  throw std::runtime_error("no perfect-hash key found");
}

}  // namespace korvane::tools
