// Asset look-up: the perfect-hash table against std::unordered_map over the same 36 paths,
// measured in the same run, and the allocations a look-up makes (none expected). `--quick` runs a
// tenth of the look-ups, only to show that it still works.
#include "bench_support.h"
#include "desktop/data/asset_store.h"
#include "perfect_hash_builder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<long> ALLOCATIONS{0};

}  // namespace

// Replaces the global allocator for the whole program so that every allocation bumps ALLOCATIONS;
// a zero-byte request asks malloc for one byte, and a failed one throws as operator new must.
void* operator new(std::size_t size) {
  ++ALLOCATIONS;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Both deletes free with std::free, matching the malloc in operator new.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using korvane::desktop::Asset;
using korvane::desktop::AssetTable;
using Clock = std::chrono::steady_clock;

// Runs every query `rounds` times and returns the average time per look-up, for example 200000
// rounds of 48 queries giving the elapsed time divided by 9,600,000.
template <class Lookup>
double nanoseconds_per_lookup(int rounds, const std::vector<std::string>& queries, Lookup lookup) {
  size_t found = 0;
  const auto start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& query : queries) found += lookup(query) ? 1 : 0;
  }
  const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
  if (found == 0) std::puts("");  // keeps the loop observable
  return elapsed.count() / (static_cast<double>(rounds) * queries.size());
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = korvane::bench::quick_run(argc, argv);
  const int rounds = quick ? 20000 : 200000;
  std::vector<std::string> keys = {"/index.html"};
  for (int i = 1; i < 36; ++i)
    keys.push_back("/assets/chunk-" + std::to_string(i) + "-Bx9" + std::to_string(i * 7) + ".js");
  const auto map = korvane::tools::build_perfect_hash(keys);
  std::vector<Asset> entries;
  // Entries are laid out in the order of map.slots, each taking the key that slot names.
  for (const size_t slot : map.slots) entries.push_back({keys[slot], {}, 0});
  const AssetTable table{map.key, map.displacements, entries};
  std::unordered_map<std::string_view, const Asset*> reference;
  // The map's string_view keys point into entries, which is not changed after this.
  for (const Asset& entry : entries) reference.emplace(entry.path, &entry);

  std::vector<std::string> queries = keys;
  // The twelve misses bring the queries to 36 hits and 12 misses, 48 in all.
  for (int i = 0; i < 12; ++i) queries.push_back("/assets/missing-" + std::to_string(i) + ".js");

  // The count is taken around the perfect-hash loop alone; the unordered_map loop runs after
  // `made` is fixed, so its allocations are not included.
  const long before = ALLOCATIONS;
  const double perfect = nanoseconds_per_lookup(
      rounds, queries, [&](const std::string& q) { return korvane::desktop::find_asset(table, q); });
  const long made = ALLOCATIONS - before;
  const double unordered = nanoseconds_per_lookup(
      rounds, queries, [&](const std::string& q) { return reference.find(q) != reference.end(); });

  // A ratio below 1 means the perfect-hash table answered faster.
  std::printf("perfect-hash look-up: %.1f ns, std::unordered_map: %.1f ns, ratio %.2f\n", perfect, unordered,
              perfect / unordered);
  std::printf("ALLOCATIONS during %ld perfect-hash look-ups: %ld\n",
              static_cast<long>(rounds) * static_cast<long>(queries.size()), made);
  return 0;
}
