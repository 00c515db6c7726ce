// Finding the key and displacement pairs of a perfect-hash map over a fixed set of texts, for
// the look-up of desktop/perfect_hash.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane::tools {

struct PerfectHashMap {
  uint64_t key = 0;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;
  std::vector<size_t> slots;  // slots[i]: index into the input texts of the entry stored at i
};

// Deterministic: the same texts give the same map. Throws if the texts hold a duplicate.
PerfectHashMap build_perfect_hash(const std::vector<std::string>& texts);

}  // namespace korvane::tools
