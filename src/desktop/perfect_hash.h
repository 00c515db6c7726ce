// The hash of the asset table's perfect-hash map, shared by the build-time generator and the
// look-up: a keyed 64-bit FNV-1a over the bytes, split by two finalisers into a bucket selector
// and two index terms. Index = (d1 * f1 + d2 + f2) mod entries, with (d1, d2) the bucket's
// displacement pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::desktop {

struct PerfectHashes {
  uint32_t bucket;
  uint32_t f1;
  uint32_t f2;
};

constexpr uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

constexpr PerfectHashes perfect_hashes(uint64_t key, std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL ^ key;
  for (const char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  const uint64_t a = mix64(h);
  const uint64_t b = mix64(h ^ (key + 0x9e3779b97f4a7c15ULL));
  return {static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
}

constexpr size_t perfect_index(const PerfectHashes& hashes, uint32_t d1, uint32_t d2, size_t entries) {
  return static_cast<uint32_t>(d1 * hashes.f1 + d2 + hashes.f2) % entries;
}

}  // namespace korvane::desktop
