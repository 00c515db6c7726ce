// The build-time generators: permission resolution, and what a bad manifest, capability, icon or
// web build output does to the build (the generator fails with a message naming the fault).
#include "acl_resolver.h"
#include "cpp_literals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvane::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Three permission families, each naming its commands and the permissions its default set grants;
// core:window's default grants set_size but not maximize, and http is not a core family.
const std::vector<json> FAMILIES = {
    {{"family", "core:app"},
     {"commands", {"version", "name", "default_window_icon"}},
     {"default", {"allow-version", "allow-name"}}},
    {{"family", "core:window"}, {"commands", {"set_size", "maximize"}}, {"default", {"allow-set-size"}}},
    {{"family", "http"}, {"commands", {"fetch", "fetch_send"}}, {"default", {"allow-fetch", "allow-fetch-send"}}},
};

// A capability that applies to every window and is local; only its permission list changes between
// tests.
json capability(json permissions) {
  return {{"identifier", "test"}, {"windows", {"*"}}, {"local", true}, {"permissions", std::move(permissions)}};
}

TEST(AclResolver, KeysCommandsByFamilyWithoutTheCorePrefixAndGrantsRepeatsOnce) {
  // core:default expands to the defaults of core:app and core:window, and both
  // core:app:allow-version and core:app:default grant version again; the repeats must collapse to
  // one grant per command.
  const ResolvedAcl acl =
      resolve_acl(FAMILIES, {capability({"core:default", "core:app:allow-version", "core:app:default"})});
  std::vector<std::string> keys;
  for (const auto& [key, grants] : acl) {
    keys.push_back(key);
    EXPECT_EQ(grants.size(), 1u) << key;
  }
  // The core: prefix becomes plugin: and the command follows a bar, in the order the resolved map
  // iterates; http's commands and maximize are absent because nothing here grants them.
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:app|name", "plugin:app|version", "plugin:window|set_size"}));
}

TEST(AclResolver, AScopedReferenceScopesEveryCommandItStandsFor) {
  // http:default stands for allow-fetch and allow-fetch-send, so both fetch commands get a grant
  // carrying these allow and deny URL lists.
  const json scoped = {{"identifier", "http:default"},
                       {"allow", {{{"url", "https://*"}}}},
                       {"deny", {{{"url", "https://x.invalid/*"}}}}};
  const ResolvedAcl acl = resolve_acl(FAMILIES, {capability(json::array({scoped}))});
  ASSERT_EQ(acl.size(), 2u);
  for (const auto& [key, grants] : acl) {
    ASSERT_TRUE(grants.at(0).scope) << key;
    EXPECT_EQ(grants.at(0).scope->allow, std::vector<std::string>{"https://*"});
    EXPECT_EQ(grants.at(0).scope->deny, std::vector<std::string>{"https://x.invalid/*"});
  }
}

TEST(AclResolver, ADenyPermissionRemovesTheCommand) {
  // core:default grants name, then deny-name takes it away while version stays.
  const ResolvedAcl acl = resolve_acl(FAMILIES, {capability({"core:default", "core:app:deny-name"})});
  EXPECT_FALSE(acl.contains("plugin:app|name"));
  EXPECT_TRUE(acl.contains("plugin:app|version"));
}

TEST(AclResolver, ReferencesThatResolveToNothingFailWithTheirName) {
  // Each document fails in its own way: an unknown permission of a known family, an unknown
  // family, no family at all, a scope keyed by path instead of url, and a remote section.
  const std::pair<json, std::string> cases[] = {
      {capability({"core:window:allow-fly"}), "unknown permission core:window:allow-fly"},
      {capability({"dialog:default"}), "unknown permission family in dialog:default"},
      {capability({"allow-everything"}), "permission without a family: allow-everything"},
      {capability({{{"identifier", "http:allow-fetch"}, {"allow", {{{"path", "/"}}}}}}),
       "a scope entry must be a map with the single key \"url\""},
      {{{"identifier", "remote"},
        {"windows", {"*"}},
        {"remote", {{"urls", {"https://*"}}}},
        {"permissions", json::array()}},
       "remote origins are not supported"},
  };
  for (const auto& [document, text] : cases) {
    try {
      resolve_acl(FAMILIES, {document});
      ADD_FAILURE() << "accepted: " << document.dump();
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), text);
    }
  }
}

TEST(CppLiterals, EscapeEverythingThatIsNotPlainPrintableText) {
  // Quote, backslash, question mark and newline each become an escape of exactly three octal
  // digits.
  EXPECT_EQ(cpp_string("a\"b\\c?d\n"), R"("a\042b\134c\077d\012")");
  // The literal is split so the 7 is not swallowed by the hex escape; the output stays \001 then 7
  // because an octal escape never takes more than three digits.
  EXPECT_EQ(cpp_string("\x01"
                       "7"),
            R"("\0017")");
  // A character outside ASCII comes out as its UTF-8 bytes, each escaped in octal.
  EXPECT_EQ(cpp_string("岚"), R"("\345\262\232")");
}

// A scratch folder for one generator run, removed afterwards.
class GeneratorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's, giving each test its own folder; a failed ASSERT in SetUp keeps
    // the test body from running.
    char pattern[] = "/tmp/korvane-gen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Runs a generator; returns its exit status and leaves its standard error in `errors`.
  int run(const std::string& command) {
    // The shell redirects the generator's standard error into a file in the scratch folder; tests
    // only compare the status with zero.
    const int status = std::system((command + " 2>" + (folder / "stderr").string()).c_str());
    errors = read_file(folder / "stderr");
    return status;
  }

  void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // KORVANE_SOURCE_DIR must be a string literal, since it is joined to the neighbouring literals
  // at compile time.
  int run_context_gen(const json& manifest, const fs::path& icon = KORVANE_SOURCE_DIR "/icons/icon.ico") {
    write(folder / "app.conf.json", manifest.dump());
    return run(std::string(KORVANE_CONTEXT_GEN) + " --manifest " + (folder / "app.conf.json").string() +
               " --capabilities " KORVANE_SOURCE_DIR "/capabilities --permissions " KORVANE_SOURCE_DIR
               "/tools/permissions --icon " +
               icon.string() + " --out " + (folder / "out.cpp").string());
  }

  int run_asset_gen(const fs::path& dist) {
    return run(std::string(KORVANE_ASSET_GEN) + " --dist " + dist.string() + " --out " +
               (folder / "assets.cpp").string());
  }

  fs::path folder;
  std::string errors;
};

// Parsed afresh on each call, so every case can change its own copy.
json project_manifest() { return json::parse(read_file(KORVANE_SOURCE_DIR "/app.conf.json")); }

TEST_F(GeneratorRun, TheProjectManifestGenerates) {
  EXPECT_EQ(run_context_gen(project_manifest()), 0) << errors;
  EXPECT_TRUE(fs::exists(folder / "out.cpp"));
}

TEST_F(GeneratorRun, ABadManifestFailsTheBuildNamingTheFault) {
  struct Case {
    std::string pointer;
    json value;
    std::string message;
  };
  const Case cases[] = {
      {"/app/windows/0/widht", 336, "unknown window field \"widht\""},
      {"/app/windows/0/title", nullptr, "window field \"title\" must be set"},
      {"/app/windows/0/resizable", "no", "expected true or false, got \"no\""},
      {"/version", "3.0", "version is not major.minor.patch: 3.0"},
      {"/version", "3.0.6-beta", "version is not major.minor.patch: 3.0.6-beta"},
  };
  for (const Case& c : cases) {
    json manifest = project_manifest();
    // Writing through a JSON pointer replaces the field, or adds it for the misspelt widht, so
    // each case breaks exactly one thing.
    manifest[json::json_pointer(c.pointer)] = c.value;
    EXPECT_NE(run_context_gen(manifest), 0) << c.pointer;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

TEST_F(GeneratorRun, AnIconWhoseFirstImageIsNot32PixelsFailsTheBuild) {
  const std::string icon = read_file(KORVANE_SOURCE_DIR "/icons/icon.ico");
  std::string reordered = icon;
  // An ICO file has a 6-byte header followed by 16-byte directory entries; the second entry is
  // copied over the first, leaving the image data as it was.
  std::copy_n(icon.begin() + 6 + 16, 16, reordered.begin() + 6);  // the 16-pixel entry listed first
  write(folder / "small.ico", reordered);
  EXPECT_NE(run_context_gen(project_manifest(), folder / "small.ico"), 0);
  EXPECT_NE(errors.find("the first image must be 32 x 32"), std::string::npos) << errors;
}

TEST_F(GeneratorRun, AWebBuildWithoutItsShellPageFailsTheBuild) {
  // The folder has content but no index.html; the second run names a folder that does not exist.
  write(folder / "dist/assets/a.js", "export {};");
  EXPECT_NE(run_asset_gen(folder / "dist"), 0);
  EXPECT_NE(errors.find("has no index.html"), std::string::npos) << errors;
  EXPECT_NE(run_asset_gen(folder / "missing"), 0);
  EXPECT_NE(errors.find("no web build output at"), std::string::npos) << errors;
}

TEST_F(GeneratorRun, AnUnchangedWebBuildLeavesTheOutputUntouchedAndAChangeRewritesIt) {
  write(folder / "dist/index.html", "<!doctype html>");
  ASSERT_EQ(run_asset_gen(folder / "dist"), 0) << errors;
  const std::string first = read_file(folder / "assets.cpp");
  const auto written = fs::last_write_time(folder / "assets.cpp");
  // Backdating by an hour makes any rewrite show in the time stamp, even one within the file
  // system's time resolution.
  fs::last_write_time(folder / "assets.cpp", written - std::chrono::hours(1));
  ASSERT_EQ(run_asset_gen(folder / "dist"), 0) << errors;
  // The second run with the same input must not have touched the file.
  EXPECT_EQ(fs::last_write_time(folder / "assets.cpp"), written - std::chrono::hours(1));
  write(folder / "dist/index.html", "<!doctype html><p>");
  ASSERT_EQ(run_asset_gen(folder / "dist"), 0) << errors;
  EXPECT_NE(read_file(folder / "assets.cpp"), first);
}

}  // namespace
}  // namespace korvane::tools
