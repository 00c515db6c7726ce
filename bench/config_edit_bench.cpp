// The four configuration edits of a connect on a 1 MB core configuration (thousands of proxies
// and rules), timed against one parse-and-write of the same file in the same run. Reference and
// edits take turns round by round, so that load from elsewhere on the machine hits them alike;
// each ratio is the median of the rounds' ratios. `--quick` runs two rounds, only to show that
// it still works.
#include "bench_support.h"
#include "platform/file_replace.h"
#include "proxy/config.h"
#include "proxy/yaml_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvane::bench::median;

namespace fs = std::filesystem;
using korvane::proxy::YamlManager;
using Clock = std::chrono::steady_clock;

std::string generated_configuration() {
  std::string text =
      "# generated\nport: 7890\nsocks-port: 7891\nallow-lan: false\nmode: rule\nlog-level: info\n"
      "external-controller: 127.0.0.1:9090\nsecret: \"123456\"\n"
      "tun:\n  enable: false\n  stack: system\n  auto-route: true\n  dns-hijack:\n    - any:53\n"
      "dns:\n  enable: true\n  nameserver:\n    - 223.5.5.5\n    - \"119.29.29.29\"\nproxies:\n";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    text += "  - name: node-" + n + "\n    type: socks5\n    server: 10." + std::to_string(i / 250) + "." +
            std::to_string(i % 250) + ".1\n    port: " + std::to_string(1000 + i) + "\n    username: user" + n +
            "\n    password: \"" + std::to_string(100000 + i) + "\"\n    udp: true\n";
  }
  text += "proxy-groups:\n  - name: PROXY\n    type: select\n    proxies: [node-0, node-1, DIRECT]\nrules:\n";
  for (int i = 0; text.size() < 1'000'000; ++i) {
    text += "  - DOMAIN-SUFFIX,site" + std::to_string(i) + ".example.com,PROXY\n";
  }
  return text;
}

// Wall time of `run` in milliseconds, starting from the original file.
double run_ms(const fs::path& file, const std::string& original, const std::function<void()>& run) {
  if (!korvane::platform::replace_file(file, original)) std::abort();
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void require(const korvane::OpResult<>& result) {
  if (!result) {
    std::fprintf(stderr, "edit failed: %s\n", result.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = korvane::bench::quick_run(argc, argv);
  const int rounds = quick ? 2 : 9;
  const fs::path home = fs::temp_directory_path() / ("korvane-config-bench-" + std::to_string(::getpid()));
  fs::create_directories(home / ".kvn");
  ::setenv("HOME", home.c_str(), 1);
  fs::current_path(home);  // no core archive here
  auto created = YamlManager::create();
  if (!created) return 1;
  const YamlManager manager = *created;
  const fs::path file = manager.path;
  const std::string original = generated_configuration();
  const auto mode = korvane::proxy::ProxyMode::SystemProxy;

  const std::vector<std::pair<std::string, std::function<void()>>> edits = {
      {"update_port", [&] { require(manager.update_port()); }},
      {"update_tun", [&] { require(manager.update_tun(mode)); }},
      {"update_proxies",
       [&] { require(manager.update_proxies("203.0.113.7", "1080", "someone", "secret", mode, "socks5")); }},
      {"update_rules", [&] { require(manager.update_rules()); }},
  };
  const auto parse_and_write = [&] {
    auto document = manager.load_config();
    if (!document) std::abort();
    auto text = korvane::proxy::write_yaml(*document);
    if (!text) std::abort();
    require(korvane::platform::replace_file(file, *text));
  };
  const auto all_four = [&] {
    for (const auto& edit : edits) edit.second();
  };

  // update_proxies prints the whole list; the console is not what is measured.
  const int console = ::dup(STDOUT_FILENO);
  const int null_device = ::open("/dev/null", O_WRONLY);
  ::dup2(null_device, STDOUT_FILENO);

  std::vector<double> references;
  std::vector<double> totals;
  std::vector<double> total_ratios;
  std::vector<std::vector<double>> edit_ratios(edits.size());
  for (int round = 0; round < rounds; ++round) {
    const double reference = run_ms(file, original, parse_and_write);
    references.push_back(reference);
    for (size_t i = 0; i < edits.size(); ++i)
      edit_ratios[i].push_back(run_ms(file, original, edits[i].second) / reference);
    totals.push_back(run_ms(file, original, all_four));
    total_ratios.push_back(totals.back() / reference);
  }

  ::dup2(console, STDOUT_FILENO);
  fs::current_path("/");
  fs::remove_all(home);
  std::printf("configuration: %zu bytes; median of %d rounds\n", original.size(), rounds);
  std::printf("one parse-and-write: %.2f ms\n", median(references));
  for (size_t i = 0; i < edits.size(); ++i) {
    std::printf("%s%s %.2fx", i == 0 ? "" : ", ", edits[i].first.c_str(), median(edit_ratios[i]));
  }
  std::printf("\nfour edits in a row: %.2f ms, ratio %.2f, rounds %s (goal <= 4)\n", median(totals),
              median(total_ratios), korvane::bench::spread(total_ratios).c_str());
  return 0;
}
