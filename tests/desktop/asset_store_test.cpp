/*
 * Tests the embedded web assets. It checks that the application's store and a fixture store hold
 * exactly the files of their folders, and that their script hashes agree with those a Node script
 * computes. It also checks how request paths fall back to other entries and to the shell page, and
 * that a damaged compressed stream is reported as an error. Perfect hash tables are built directly
 * to test lookups at several sizes, determinism and refusal of duplicates.
 */
#include "desktop/data/asset_store.h"

#include "desktop/data/app_context.h"
#include "perfect_hash_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace korvane::desktop {
namespace generated {
extern const AssetStore FIXTURE_ASSETS;  // tests/support/web_dist, generated for these tests
}  // namespace generated

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// Binary mode keeps the bytes unchanged for comparison with expanded assets.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every file of a web build output, by its key in the store.
std::map<std::string, std::string> web_build_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Only regular files count. Keys are '/' plus the path relative to the folder with forward
    // slashes, e.g. '/assets/index-test.js'.
    if (entry.is_regular_file())
      files["/" + entry.path().lexically_relative(folder).generic_string()] = read_bytes(entry.path());
  }
  return files;
}

// The CSP hash texts of the folder's JavaScript files as Node computes them, sorted.
std::vector<std::string> node_script_hashes(const fs::path& folder) {
  // The script path is joined from literals at compile time; the folder argument is appended
  // unquoted.
  const std::string command = "node " KORVANE_SOURCE_DIR "/tests/support/csp_script_hashes.js " + folder.string();
  // unique_ptr with pclose closes the pipe on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  std::vector<std::string> hashes;
  char line[256];
  // A failed popen leaves the pointer null and the loop never runs, giving no hashes; the caller
  // then fails on the empty result.
  while (pipe && std::fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    // The newline is stripped so each entry is the bare hash text.
    if (text.ends_with('\n')) text.pop_back();
    if (!text.empty()) hashes.push_back(text);
  }
  return hashes;
}

void expect_store_holds_exactly(const AssetStore& store, const fs::path& folder) {
  const auto files = web_build_files(folder);
  ASSERT_FALSE(files.empty());
  // Equal counts plus every file being found means the store holds these files and nothing else,
  // since map keys are distinct.
  EXPECT_EQ(store.table.entries.size(), files.size());
  for (const auto& [key, bytes] : files) {
    const Asset* asset = find_asset(store.table, key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->path, key);
    // Each asset is decompressed and compared with the file's bytes, so both the lookup and the
    // stored stream are checked.
    const auto expanded = expand_asset(*asset);
    ASSERT_TRUE(expanded) << expanded.error();
    EXPECT_EQ(*expanded, bytes) << key;
  }
}

void expect_hashes_match_node(const AssetStore& store, const fs::path& folder) {
  std::vector<std::string> actual;
  for (const CspHash& hash : store.global_hashes) {
    EXPECT_EQ(hash.kind, "script");
    // Every hash text has the same fixed length of 53.
    EXPECT_EQ(hash.text.size(), 53u);
    actual.emplace_back(hash.text);
  }
  // Sorting makes the comparison independent of the order in the store; Node's output is expected
  // already sorted.
  std::ranges::sort(actual);
  const auto expected = node_script_hashes(folder);
  ASSERT_FALSE(expected.empty()) << "node found no JavaScript file";
  EXPECT_THAT(actual, ElementsAreArray(expected));
  // No hash is attached to a single page.
  EXPECT_TRUE(store.page_hashes.empty());
}

const AssetTable& fixture_table() { return generated::FIXTURE_ASSETS.table; }

TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsFoundAndExpandsToExactlyItsBytes) {
  expect_store_holds_exactly(build_app_context().assets, KORVANE_WEB_DIST);
}

TEST(EmbeddedAssets, ScriptHashesMatchNodeForEveryJavaScriptFileAndNothingElse) {
  expect_hashes_match_node(build_app_context().assets, KORVANE_WEB_DIST);
}

TEST(EmbeddedAssets, EveryRouteOfTheInterfaceReceivesTheShellPageAsBuilt) {
  const AssetTable& table = build_app_context().assets.table;
  const std::string shell = read_bytes(fs::path(KORVANE_WEB_DIST) / "index.html");
  // None of these routes has a file of its own, so each falls back to the shell page and must
  // expand to index.html's exact bytes.
  for (const char* route : {"/", "/login", "/dongtai", "/jingtai", "/box", "/set", "/chongzhi", "/account"}) {
    const Asset* asset = resolve_asset(table, route);
    ASSERT_NE(asset, nullptr) << route;
    EXPECT_EQ(expand_asset(*asset).value_or(""), shell) << route;
  }
}

TEST(AssetStore, FixtureStoreHoldsItsFolderAndItsScriptHashes) {
  expect_store_holds_exactly(generated::FIXTURE_ASSETS, KORVANE_FIXTURE_WEB_DIST);
  expect_hashes_match_node(generated::FIXTURE_ASSETS, KORVANE_FIXTURE_WEB_DIST);
}

TEST(AssetStore, PathsOutsideTheTableAreMisses) {
  // find_asset is an exact lookup. It adds no leading slash, folds no case, trims no trailing
  // slash and falls back to no index page; those belong to resolve_asset.
  for (const char* path : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/assets", "/assets/",
                           "/assets/index-test.j", "/assets/index-test.jsx", "/assets/nope.js", "//index.html"}) {
    EXPECT_EQ(find_asset(fixture_table(), path), nullptr) << path;
  }
}

TEST(AssetStore, RequestPathsFollowTheFallbackChain) {
  // Each pair is a request and the entry served. A missing leading slash is added, and empty and
  // '/' give /index.html. A path without extension tries '.html', then '/index.html'. Anything
  // still unmatched gets the shell page, even under /assets or below an existing page.
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/index-test.js", "/assets/index-test.js"},
      {"assets/index-test.css", "/assets/index-test.css"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/dongtai", "/index.html"},
      {"/about", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/assets/missing-ABC123.js", "/index.html"},
      {"/about/deeper", "/index.html"},
  };
  for (const auto& [request, served] : cases) {
    const Asset* asset = resolve_asset(fixture_table(), request);
    ASSERT_NE(asset, nullptr) << request;
    EXPECT_EQ(asset->path, served) << request;
  }
}

TEST(AssetStore, ACorruptStreamIsAnErrorNotGarbage) {
  const Asset& shell = *find_asset(fixture_table(), "/index.html");
  std::vector<uint8_t> damaged(shell.compressed.begin(), shell.compressed.end());
  // Half the compressed bytes, with the original path and size, must give an error naming the path
  // rather than partial output.
  damaged.resize(damaged.size() / 2);
  const auto expanded = expand_asset({shell.path, damaged, shell.size});
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error(), "corrupt embedded asset /index.html");
}

// A table built the way the build builds one, over data that lives as long as the test.
struct BuiltTable {
  // The body uses this->keys, the member, because the parameter has been moved from. Entries take
  // their paths from that member, so it must live as long as the table.
  explicit BuiltTable(std::vector<std::string> keys) : keys(std::move(keys)) {
    const tools::PerfectHashMap map = tools::build_perfect_hash(this->keys);
    displacements = map.displacements;
    // slots lists, for each table slot, the index of the key placed there; entries are built in
    // that slot order with no bytes.
    for (const size_t slot : map.slots) entries.push_back({this->keys[slot], {}, 0});
    table = {map.key, displacements, entries};
  }
  std::vector<std::string> keys;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;
  std::vector<Asset> entries;
  AssetTable table;
};

TEST(PerfectHash, EveryKeyOfLargeAndTinyTablesIsFoundAndSimilarTextsMiss) {
  for (const size_t count : {1, 2, 36, 1000}) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
    const BuiltTable built(keys);
    // One displacement pair per five keys, rounded up: 1 → 1, 2 → 1, 36 → 8, 1000 → 200.
    EXPECT_EQ(built.displacements.size(), (count + 4) / 5);
    for (const std::string& key : keys) {
      const Asset* found = find_asset(built.table, key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->path, key);
      // A key with a character added, or with its leading slash removed, must miss, so a lookup
      // compares the stored path and not only the slot it hashes to.
      EXPECT_EQ(find_asset(built.table, key + "x"), nullptr);
      EXPECT_EQ(find_asset(built.table, key.substr(1)), nullptr);
    }
    // The key one past the last index was never added.
    EXPECT_EQ(find_asset(built.table, "/assets/chunk-" + std::to_string(count) + ".js"), nullptr);
  }
}

// Building twice from the same keys must give the same hash key, displacements and slots.
TEST(PerfectHash, TheSameKeysGiveTheSameTable) {
  const std::vector<std::string> keys = {"/index.html", "/assets/a.js", "/assets/b.css"};
  const auto first = tools::build_perfect_hash(keys);
  const auto second = tools::build_perfect_hash(keys);
  EXPECT_EQ(first.key, second.key);
  EXPECT_EQ(first.displacements, second.displacements);
  EXPECT_EQ(first.slots, second.slots);
}

TEST(PerfectHash, DuplicateKeysAreRefused) {
  EXPECT_THROW(tools::build_perfect_hash({"/a", "/a"}), std::runtime_error);
}

TEST(PerfectHash, AnEmptyTableFindsNothingAndHasNoShellPage) {
  // A default-constructed table has no entries; both the exact lookup and the shell fallback give
  // null.
  const AssetTable empty;
  EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
  EXPECT_EQ(resolve_asset(empty, "/"), nullptr);
}

}  // namespace
}  // namespace korvane::desktop
