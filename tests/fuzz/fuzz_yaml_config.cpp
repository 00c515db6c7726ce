// The configuration on any text: load, the four edits and write. Nothing crashes or hangs
// (aliases and nesting are bounded), what is written reads back, and writing what was read back
// gives the same text again.
#include "proxy/config.h"
#include "proxy/yaml_reader.h"
#include "proxy/yaml_writer.h"
#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

fs::path g_root;

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void expect_stable_writes(const korvane::proxy::YamlValue& value) {
  using namespace korvane::proxy;
  for (YamlLayout layout : {YamlLayout::Block, YamlLayout::Flow}) {
    auto written = write_yaml(value, layout);
    if (!written) continue;  // a text the writer cannot carry is refused, not mangled
    auto reread = parse_yaml(*written);
    if (!reread) std::abort();
    auto rewritten = write_yaml(*reread, layout);
    if (!rewritten || *rewritten != *written) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = make_scratch_folder("yaml");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane::proxy;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_yaml(text);
  if (!parsed) return 0;
  expect_stable_writes(*parsed);

  YamlManager manager;
  manager.path = (g_root / "config.yaml").string();
  {
    std::ofstream file(manager.path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const auto mode = korvane::proxy::ProxyMode{size == 0 ? 1u : data[0] % 4u};
  // A failed edit leaves the file as it was; one that wrote leaves a file that loads (the mode-2
  // proxies edit succeeds without touching the file, whatever it holds).
  const auto check_edit = [&](auto edit) {
    const std::string before = read_all(manager.path);
    const bool edited = edit().has_value();
    const bool changed = read_all(manager.path) != before;
    if (!edited && changed) std::abort();
    if (changed && !manager.load_config()) std::abort();
  };
  check_edit([&] { return manager.update_port(); });
  check_edit([&] { return manager.update_tun(mode); });
  check_edit([&] { return manager.update_proxies("127.0.0.1", "1080", "user", "pass", mode, "socks5"); });
  check_edit([&] { return manager.update_rules(); });
  return 0;
}
