// The hash of the asset table's perfect-hash map, shared by the build-time generator and the
// look-up: a keyed multiply-xorshift chain over the text eight bytes at a time, finalised and
// split into a bucket selector and two index terms. Index = (d1 * f1 + d2 + f2) mod
// entries, with (d1, d2) the pair of the bucket the selector picks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Bytes read little-endian on every machine, so that a table generated on one machine reads the
// same on another.
inline uint64_t load_word(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

inline uint64_t load_tail(const char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return word;
}

inline PerfectHashes perfect_hashes(uint64_t key, std::string_view text) {
  uint64_t h = key ^ (text.size() * 0x9e3779b97f4a7c15ULL);
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    h = (h ^ load_word(text.data() + at)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  if (at < text.size()) {
    h = (h ^ load_tail(text.data() + at, text.size() - at)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  const uint64_t a = mix64(h);
  const uint64_t b = (a ^ key) * 0xc2b2ae3d27d4eb4fULL;
  return {static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a), static_cast<uint32_t>(b >> 32)};
}

// The selector scaled to the bucket count (a multiply, not a division).
inline size_t perfect_bucket(const PerfectHashes& hashes, size_t buckets) {
  return (static_cast<uint64_t>(hashes.bucket) * buckets) >> 32;
}

// A 32-bit remainder: a table never holds four billion entries, and it costs half a 64-bit one.
inline size_t perfect_index(const PerfectHashes& hashes, uint32_t d1, uint32_t d2, size_t entries) {
  return (d1 * hashes.f1 + d2 + hashes.f2) % static_cast<uint32_t>(entries);
}

}  // namespace korvane::desktop
