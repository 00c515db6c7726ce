/*
 * Drives the whole connect path against local servers. The core files are fetched from a loopback
 * file server over a certificate, and an executable is copied into the work folder as kvn.exe.
 * start_service then runs against an upstream proxy listening on loopback. ConnectThroughTheCore
 * sets up those servers. connect runs start_service and checks that the password never reaches the
 * console. expect_clients_reach_through_upstream fetches through MIXED_PORT with three kinds of
 * curl client. The tests check the system proxy settings for each mode, and that wrong upstream
 * credentials cut off only the traffic that reaches the MATCH rule.
 */
#include "console_capture.h"
#include "core_home.h"
#include "loopback_server.h"
#include "proxy/file.h"
#include "proxy/service.h"
#include "run_task.h"
#include "tinyproxy.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace korvane::proxy {
namespace {

namespace fs = std::filesystem;
using testing::capture_console;
using testing::run_task;
using namespace std::chrono_literals;

constexpr const char* PASSWORD = "upstream-secret-9";
constexpr const char* GREETING = "hello from the loopback internet";

// absolute_form sends the full URL to an HTTP proxy, connect_tunnel makes curl open a CONNECT
// tunnel first, and socks5 uses socks5h, so the proxy resolves the host name.
enum class Client { absolute_form, connect_tunnel, socks5 };

// curl write callback: appends each chunk to the std::string set as CURLOPT_WRITEDATA and reports
// every byte as taken; reporting fewer would make curl abort the transfer.
size_t keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The body of a GET through the proxy at `proxy` (host:port), when it answered 200.
std::optional<std::string> fetch(const std::string& url, const std::string& proxy, Client client) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, ((client == Client::socks5 ? "socks5h://" : "http://") + proxy).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPPROXYTUNNEL, client == Client::connect_tunnel ? 1L : 0L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  long status = 0;
  // A transport error and any status other than 200 both give nullopt, so traffic refused upstream
  // shows up as no body.
  if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::nullopt;
  return body;
}

class ConnectThroughTheCore : public testing::CoreHome {
 protected:
  void SetUp() override {
    CoreHome::SetUp();
    // Starting with no .kvn folder forces prepare_core_files to download everything. The file
    // server gets routes only for the configuration and the archive.
    fs::remove_all(home_ / ".kvn");
    fs::copy_file(KORVANE_STAND_IN_CORE, work_ / "kvn.exe");
    internet_.route("/", 200, GREETING);
    files_.emplace(root_ / "certificate");
    files_->route("/d/data/kvn/app/mihomo/config.yaml", 200, core_config());
    files_->route("/d/data/kvn/app/mihomo/z.zip", 200, "archive");
  }

  void connect(ProxyMode mode, const std::string& ip, const std::string& port, const std::string& password,
               const std::string& dialtype = "socks5") {
    // run_task runs start_service for user alice with a 300ms wait, and the console output is
    // captured so it can be searched for the password.
    OpResult<> result;
    const auto printed = capture_console(
        [&] { result = run_task(start_service({ip, port, "alice", password, mode, dialtype}, 300ms)); });
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(printed.mentions(password));
  }

  std::string matched_url() const { return "http://127.0.0.1:" + std::to_string(internet_.port()) + "/"; }
  std::string direct_url() const { return "http://" + direct_host() + ":" + std::to_string(internet_.port()) + "/"; }

  // Every kind of client reaches the host of a DIRECT rule; the MATCH host only when the upstream
  // let the core in.
  void expect_clients_reach_through_upstream(bool admitted) const {
    const std::string proxy = "127.0.0.1:" + std::to_string(MIXED_PORT.get());
    const std::optional<std::string> matched = admitted ? std::optional<std::string>(GREETING) : std::nullopt;
    for (const Client client : {Client::absolute_form, Client::connect_tunnel, Client::socks5}) {
      EXPECT_EQ(fetch(matched_url(), proxy, client), matched) << static_cast<int>(client);
      EXPECT_EQ(fetch(direct_url(), proxy, client), GREETING) << static_cast<int>(client);
    }
  }

  testing::LoopbackServer internet_;
  std::optional<testing::LoopbackServer> files_;
};

// The first prepare_core_files call requests two files and leaves 1.lock. A second call requests
// nothing more and leaves config.yaml exactly as served.
TEST_F(ConnectThroughTheCore, FilesArriveThenTheSystemProxyLeadsThroughTheCoreAndTheUpstream) {
  const FileServer server{files_->host(), files_->ca_file().string()};
  capture_console([&] { run_task(prepare_core_files(server)); });
  ASSERT_EQ(files_->requested_paths().size(), 2u);
  ASSERT_TRUE(fs::exists(work_ / "1.lock"));
  capture_console([&] { run_task(prepare_core_files(server)); });
  EXPECT_EQ(files_->requested_paths().size(), 2u);
  EXPECT_EQ(read(config_path()), core_config());
  // The archive's unpacking belongs to the connect's own tests, with real archives.
  fs::remove(work_ / "z.zip");

  testing::Microsocks upstream("alice", PASSWORD);
  const std::string upstream_port = std::to_string(upstream.port());
  connect(ProxyMode::SystemProxy, "127.0.0.1", upstream_port, PASSWORD);
  const std::string proxy = "127.0.0.1:" + std::to_string(MIXED_PORT.get());
  ASSERT_EQ(internet_settings()["ProxyServer"], text_value(proxy));
  expect_clients_reach_through_upstream(true);

  // With credentials the upstream refuses, only the host of a DIRECT rule is still reached.
  connect(ProxyMode::SystemProxy, "127.0.0.1", upstream_port, "not-the-password");
  expect_clients_reach_through_upstream(false);

  OpResult<> stopped;
  capture_console([&] { stopped = run_task(stop_service(ProxyMode::Off)); });
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(core_running());
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(0));

  // DirectProxy points the system proxy straight at the given address and does not start the core.
  connect(ProxyMode::DirectProxy, "203.0.113.9", "8080", PASSWORD);
  EXPECT_FALSE(core_running());
  EXPECT_EQ(internet_settings()["ProxyServer"], text_value("203.0.113.9:8080"));

  connect(ProxyMode::Tun, "127.0.0.1", upstream_port, PASSWORD);
  // The core may take time to come up in Tun mode, so its running state is polled with eventually;
  // the system proxy is cleared.
  EXPECT_TRUE(eventually(core_running));
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(0));
}

// The same admission check with an HTTP upstream; dialtype http makes the core send alice's
// credentials by basic authorisation.
TEST_F(ConnectThroughTheCore, AnHttpUpstreamTakesTheCoresTrafficWithBasicAuthorisation) {
  const FileServer server{files_->host(), files_->ca_file().string()};
  capture_console([&] { run_task(prepare_core_files(server)); });
  fs::remove(work_ / "z.zip");
  testing::Tinyproxy upstream("alice", PASSWORD);
  const std::string upstream_port = std::to_string(upstream.port());
  connect(ProxyMode::SystemProxy, "127.0.0.1", upstream_port, PASSWORD, "http");
  expect_clients_reach_through_upstream(true);

  connect(ProxyMode::SystemProxy, "127.0.0.1", upstream_port, "not-the-password", "http");
  expect_clients_reach_through_upstream(false);
}

}  // namespace
}  // namespace korvane::proxy
