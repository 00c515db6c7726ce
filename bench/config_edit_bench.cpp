// The four configuration edits of a connect on a 1 MB core configuration (thousands of proxies
// and rules), timed against one parse-and-write of the same file in the same run.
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
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvane::proxy::YamlManager;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 7;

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

// Median wall time of `run`, each round starting from the original file.
double median_ms(const fs::path& file, const std::string& original, const std::function<void()>& run) {
  std::vector<double> times;
  for (int round = 0; round < ROUNDS; ++round) {
    if (!korvane::platform::replace_file(file, original)) std::abort();
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void require(const korvane::OpResult<>& result) {
  if (!result) {
    std::fprintf(stderr, "edit failed: %s\n", result.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  const fs::path home = fs::temp_directory_path() / ("korvane-config-bench-" + std::to_string(::getpid()));
  fs::create_directories(home / ".kvn");
  ::setenv("HOME", home.c_str(), 1);
  fs::current_path(home);  // no core archive here
  auto created = YamlManager::create();
  if (!created) return 1;
  const YamlManager manager = *created;
  const fs::path file = manager.path;
  const std::string original = generated_configuration();

  // update_proxies prints the whole list; the console is not what is measured.
  const int console = ::dup(STDOUT_FILENO);
  const int null_device = ::open("/dev/null", O_WRONLY);
  ::dup2(null_device, STDOUT_FILENO);

  const double reference = median_ms(file, original, [&] {
    auto document = manager.load_config();
    if (!document) std::abort();
    auto text = korvane::proxy::write_yaml(*document);
    if (!text) std::abort();
    require(korvane::platform::replace_file(file, *text));
  });
  const double port = median_ms(file, original, [&] { require(manager.update_port()); });
  const double tun = median_ms(file, original, [&] { require(manager.update_tun(korvane::proxy::ProxyMode::SystemProxy)); });
  const double proxies = median_ms(file, original, [&] {
    require(manager.update_proxies("203.0.113.7", "1080", "someone", "secret", korvane::proxy::ProxyMode::SystemProxy, "socks5"));
  });
  const double rules = median_ms(file, original, [&] { require(manager.update_rules()); });
  const double all = median_ms(file, original, [&] {
    require(manager.update_port());
    require(manager.update_tun(korvane::proxy::ProxyMode::SystemProxy));
    require(manager.update_proxies("203.0.113.7", "1080", "someone", "secret", korvane::proxy::ProxyMode::SystemProxy, "socks5"));
    require(manager.update_rules());
  });

  ::dup2(console, STDOUT_FILENO);
  fs::remove_all(home);
  std::printf("configuration: %zu bytes\n", original.size());
  std::printf("one parse-and-write: %.2f ms\n", reference);
  std::printf("update_port %.2f ms (%.2fx), update_tun %.2f ms (%.2fx), update_proxies %.2f ms (%.2fx), "
              "update_rules %.2f ms (%.2fx)\n",
              port, port / reference, tun, tun / reference, proxies, proxies / reference, rules, rules / reference);
  std::printf("four edits in a row: %.2f ms, ratio %.2f (must stay under 6)\n", all, all / reference);
  return 0;
}
