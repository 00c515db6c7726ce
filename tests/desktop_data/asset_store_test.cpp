/*
 * Checks the embedded asset store against the web build output and the perfect-hash tables that
 * index it. `find_asset` looks up an exact key, `resolve_asset` turns a request path into a served
 * asset through a chain of fallbacks, and `expand_asset` gives back an asset's original bytes or
 * an error. `BuiltTable` builds small tables with the same tool the build uses, so lookups, misses
 * and determinism can be tested apart from the real web build.
 */
#include "desktop/app_context.h"
#include "desktop/asset_store.h"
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
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every file of the web build output, by its key in the store.
std::map<std::string, std::string> web_build_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(KORVANE_WEB_DIST)) {
    if (entry.is_regular_file()) {
      // Keys are the path below the build folder with forward slashes and a leading slash, as in
      // "/assets/x.js".
      files["/" + entry.path().lexically_relative(KORVANE_WEB_DIST).generic_string()] = read_bytes(entry.path());
    }
  }
  return files;
}

const AssetTable& embedded_table() {
  // Built once; the returned reference lives as long as this static context.
  static const AppContext context = build_app_context();
  return context.assets.table;
}

TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsFoundAndExpandsToExactlyItsBytes) {
  const auto files = web_build_files();
  ASSERT_FALSE(files.empty());
  // Equal counts together with every file being found mean the table holds no extra entries.
  EXPECT_EQ(embedded_table().entries.size(), files.size());
  for (const auto& [key, bytes] : files) {
    const Asset* asset = find_asset(embedded_table(), key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->path, key);
    const auto expanded = expand_asset(*asset);
    ASSERT_TRUE(expanded) << expanded.error();
    EXPECT_EQ(*expanded, bytes) << key;
  }
}

TEST(EmbeddedAssets, PathsOutsideTheTableAreMisses) {
  // Exact lookup does not normalise: case, a missing leading slash, a trailing slash, a doubled
  // slash and near-miss extensions all fail.
  for (const char* path : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/assets", "/assets/",
                           "/assets/index-test.j", "/assets/index-test.jsx", "/assets/nope.js", "//index.html"}) {
    EXPECT_EQ(find_asset(embedded_table(), path), nullptr) << path;
  }
}

TEST(EmbeddedAssets, RequestPathsFollowTheFallbackChain) {
  // The leading slash is added, an empty path or "/" gives "/index.html", "/about" tries
  // "/about.html", and "/guide" or "/guide/" tries "/guide/index.html". Anything still unmatched,
  // even a missing asset file, gets the shell page.
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/index-test.js", "/assets/index-test.js"},
      {"assets/index-test.css", "/assets/index-test.css"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/dongtai", "/index.html"},
      {"/login", "/index.html"},
      {"/about", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/assets/missing-ABC123.js", "/index.html"},
      {"/about/deeper", "/index.html"},
  };
  for (const auto& [request, served] : cases) {
    const Asset* asset = resolve_asset(embedded_table(), request);
    ASSERT_NE(asset, nullptr) << request;
    EXPECT_EQ(asset->path, served) << request;
  }
}

TEST(EmbeddedAssets, TheShellPageIsServedExactlyAsBuilt) {
  // "/box" is no file of the build, so it falls through to the shell page.
  const auto page = expand_asset(*resolve_asset(embedded_table(), "/box"));
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, read_bytes(fs::path(KORVANE_WEB_DIST) / "index.html"));
}

TEST(EmbeddedAssets, ACorruptStreamIsAnErrorNotGarbage) {
  const Asset& shell = *find_asset(embedded_table(), "/index.html");
  std::vector<uint8_t> damaged(shell.compressed.begin(), shell.compressed.end());
  // Half of the compressed stream, with the original size kept, must give an error naming the
  // path.
  damaged.resize(damaged.size() / 2);
  const auto expanded = expand_asset({shell.path, damaged, shell.size});
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error(), "corrupt embedded asset /index.html");
}

TEST(EmbeddedAssets, ScriptHashesMatchNodeForEveryJavaScriptFileAndNothingElse) {
  // The script's lines are compared in order with the sorted hashes, so it has to print them
  // already sorted.
  const std::string command = std::string("node ") + KORVANE_SOURCE_DIR + "/tests/fixtures/csp_script_hashes.js " + KORVANE_WEB_DIST;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(pipe);
  std::vector<std::string> expected;
  char line[256];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    if (text.ends_with('\n')) text.pop_back();
    if (!text.empty()) expected.push_back(text);
  }
  std::vector<std::string> actual;
  static const AppContext context = build_app_context();
  for (const CspHash& hash : context.assets.global_hashes) {
    EXPECT_EQ(hash.kind, "script");
    // Each hash text is 53 characters long.
    EXPECT_EQ(hash.text.size(), 53u);
    actual.emplace_back(hash.text);
  }
  std::ranges::sort(actual);
  ASSERT_FALSE(expected.empty());
  EXPECT_THAT(actual, ElementsAreArray(expected));
  // All hashes are global; no page carries its own.
  EXPECT_TRUE(context.assets.page_hashes.empty());
}

// A table built the way the build builds one, over data that lives as long as the test.
struct BuiltTable {
  // The parameter shadows the member and has been moved from, so `this->keys` is the live copy the
  // entries are taken from.
  explicit BuiltTable(std::vector<std::string> keys) : keys(std::move(keys)) {
    const tools::PerfectHashMap map = tools::build_perfect_hash(this->keys);
    displacements = map.displacements;
    // Slot i of the table holds the key whose index is `map.slots[i]`.
    for (const size_t slot : map.slots) entries.push_back({this->keys[slot], {}, 0});
    // The table refers to the member vectors, which is why it is set only after they are filled.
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
    // One displacement pair for every five keys, rounded up: 1 and 2 keys give 1, 36 give 8, 1000
    // give 200.
    EXPECT_EQ(built.displacements.size(), (count + 4) / 5);
    for (const std::string& key : keys) {
      const Asset* found = find_asset(built.table, key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->path, key);
      EXPECT_EQ(find_asset(built.table, key + "x"), nullptr);
      EXPECT_EQ(find_asset(built.table, key.substr(1)), nullptr);
    }
    // The next index along is not a key, so a fresh lookup must miss.
    EXPECT_EQ(find_asset(built.table, "/assets/chunk-" + std::to_string(count) + ".js"), nullptr);
  }
}

TEST(PerfectHash, TheSameKeysGiveTheSameTable) {
  const std::vector<std::string> keys = {"/index.html", "/assets/a.js", "/assets/b.css"};
  const auto first = tools::build_perfect_hash(keys);
  const auto second = tools::build_perfect_hash(keys);
  // The same keys must give the same seed, displacements and slots.
  EXPECT_EQ(first.key, second.key);
  EXPECT_EQ(first.displacements, second.displacements);
  EXPECT_EQ(first.slots, second.slots);
}

TEST(PerfectHash, DuplicateKeysAreRefused) {
  // A repeated key makes the builder throw.
  EXPECT_THROW(tools::build_perfect_hash({"/a", "/a"}), std::runtime_error);
}

TEST(PerfectHash, AnEmptyTableFindsNothingAndHasNoShellPage) {
  // A default table has no entries, so even the shell page fallback yields null.
  const AssetTable empty;
  EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
  EXPECT_EQ(resolve_asset(empty, "/"), nullptr);
}

}  // namespace
}  // namespace korvane::desktop
