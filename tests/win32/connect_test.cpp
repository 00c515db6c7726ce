// The connect and disconnect sequences end to end under Wine: the stand-in core started from the
// profile's .kvn folder, the registry's internet settings, the real `taskkill`, and traffic
// through the core to a SOCKS5 upstream that wants the user's password.
#include "core_ready_mark.h"
#include "platform/home.h"
#include "ports/ports.h"
#include "proxy/service.h"
#include "wine_support.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace korvane::testing {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* PASSWORD = "upstream-secret-9";

// A listener on loopback that serves one connection at a time, on a thread of its own, until
// dropped.
class LoopbackListener {
 public:
  explicit LoopbackListener(std::function<void(tcp::socket&)> serve)
      : acceptor_(context_, {asio::ip::address_v4::loopback(), 0}, false) {
    thread_ = std::thread([this, serve = std::move(serve)] {
      for (;;) {
        tcp::socket peer(context_);
        asio::error_code error;
        acceptor_.accept(peer, error);
        if (error) return;
        serve(peer);
      }
    });
  }
  ~LoopbackListener() {
    acceptor_.close();
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  asio::io_context context_;
  tcp::acceptor acceptor_;
  uint16_t port_ = acceptor_.local_endpoint().port();
  std::thread thread_;
};

// A SOCKS5 server on loopback that admits alice with PASSWORD, connects where asked and relays
// one connection at a time until stopped.
class SocksUpstream {
 public:
  uint16_t port() const { return listener_.port(); }
  int admitted() const { return admitted_; }

 private:
  void serve(tcp::socket& client) {
    asio::error_code error;
    unsigned char head[2];
    asio::read(client, asio::buffer(head), error);
    std::string methods(head[1], '\0');
    asio::read(client, asio::buffer(methods), error);
    asio::write(client, asio::buffer(std::string("\x05\x02", 2)), error);
    const std::string name = read_counted(client, 1, error);  // after the sub-negotiation's version
    const std::string password = read_counted(client, 0, error);
    const bool admitted = !error && name == "alice" && password == PASSWORD;
    asio::write(client, asio::buffer(std::string("\x01", 1) + (admitted ? '\0' : '\1')), error);
    if (!admitted) return;
    ++admitted_;
    unsigned char request[4];
    asio::read(client, asio::buffer(request), error);
    const std::string host = read_counted(client, 0, error);
    unsigned char port_bytes[2];
    asio::read(client, asio::buffer(port_bytes), error);
    tcp::socket target(client.get_executor());
    target.connect({asio::ip::make_address(host, error), static_cast<uint16_t>(port_bytes[0] << 8 | port_bytes[1])},
                   error);
    asio::write(client, asio::buffer(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10)), error);
    relay(client, target);
  }
  // Skips `skip` bytes, then reads a length byte and that many bytes.
  static std::string read_counted(tcp::socket& socket, size_t skip, asio::error_code& error) {
    std::string skipped(skip, '\0');
    if (skip > 0) asio::read(socket, asio::buffer(skipped), error);
    unsigned char length = 0;
    asio::read(socket, asio::buffer(&length, 1), error);
    std::string text(length, '\0');
    asio::read(socket, asio::buffer(text), error);
    return text;
  }
  static void relay(tcp::socket& a, tcp::socket& b) {
    std::thread back([&] { copy(b, a); });
    copy(a, b);
    back.join();
  }
  static void copy(tcp::socket& from, tcp::socket& to) {
    char data[4096];
    asio::error_code error;
    while (size_t got = from.read_some(asio::buffer(data), error)) asio::write(to, asio::buffer(data, got), error);
    to.shutdown(tcp::socket::shutdown_send, error);
  }

  std::atomic<int> admitted_ = 0;
  LoopbackListener listener_{[this](tcp::socket& client) { serve(client); }};
};

// Answers each connection with a greeting and closes it.
class Internet {
 public:
  uint16_t port() const { return listener_.port(); }

 private:
  LoopbackListener listener_{[](tcp::socket& peer) {
    asio::error_code error;
    asio::write(peer, asio::buffer(std::string("hello from the loopback internet")), error);
  }};
};

std::optional<std::wstring> proxy_server() {
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, KEY_READ,
                &key);
  wchar_t text[256];
  DWORD size = sizeof(text);
  const LSTATUS status = RegGetValueW(key, nullptr, L"ProxyServer", RRF_RT_REG_SZ, nullptr, text, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(text);
}

bool core_running() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, L"kvn.exe") == 0;
  }
  CloseHandle(snapshot);
  return found;
}

// What a browser of the system proxy gets for the address: a CONNECT through the proxy, then all
// the target sends.
std::string fetch_through(uint16_t proxy, uint16_t target) {
  asio::io_context context;
  tcp::socket socket(context);
  asio::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), proxy}, error);
  const std::string address = "127.0.0.1:" + std::to_string(target);
  asio::write(socket, asio::buffer("CONNECT " + address + " HTTP/1.1\r\nHost: " + address + "\r\n\r\n"), error);
  std::string reply;
  asio::read_until(socket, asio::dynamic_buffer(reply), "\r\n\r\n", error);
  if (!reply.starts_with("HTTP/1.1 200")) return "refused: " + reply + error.message();
  socket.shutdown(tcp::socket::shutdown_send, error);
  asio::read(socket, asio::dynamic_buffer(reply), error);
  return reply.substr(reply.find("\r\n\r\n") + 4);
}

class ConnectSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_task(proxy::stop_service(proxy::ProxyMode::Off)));
    home_ = *platform::home_dir();
    std::filesystem::remove_all(home_ / ".kvn");
    std::filesystem::create_directories(home_ / ".kvn");
    std::filesystem::copy_file(KORVANE_STAND_IN_CORE, home_ / ".kvn" / "kvn.exe");
    std::ofstream(home_ / ".kvn" / "config.yaml", std::ios::binary)
        << "mixed-port: 7890\nproxies:\n  - name: upstream\n    type: socks5\n    server: 192.0.2.1\n    port: 1\n"
           "rules:\n  - MATCH,DIRECT\n"
        << ready_mark_line(mark_);
    // The connect runs in the folder where the product keeps z.zip; there is none.
    std::filesystem::current_path(work_.path());
  }
  void TearDown() override {
    run_task(proxy::stop_service(proxy::ProxyMode::Off));
    std::filesystem::remove_all(home_ / ".kvn");
  }

  OpResult<> connect(proxy::ProxyMode mode, const std::string& ip, const std::string& port) {
    return run_task(proxy::start_service({ip, port, "alice", PASSWORD, mode, "socks5"}, 300ms));
  }

  std::filesystem::path home_;
  TemporaryFolder work_;
  std::filesystem::path mark_ = work_.path() / "ready";
};

// Wine makes the profile folder from the folder of all profiles (a setting of the machine) and the
// user's name: a test that moves the folder of all profiles gives the user a profile of its own.
class ProfilesFolder {
 public:
  explicit ProfilesFolder(const std::filesystem::path& folder) {
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, PROFILE_LIST, 0, KEY_READ | KEY_WRITE, &key_);
    RegQueryValueExW(key_, L"ProfilesDirectory", nullptr, &type_, reinterpret_cast<BYTE*>(own_), &size_);
    RegSetValueExW(key_, L"ProfilesDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.native().size() + 1) * sizeof(wchar_t)));
  }
  ~ProfilesFolder() {
    RegSetValueExW(key_, L"ProfilesDirectory", 0, type_, reinterpret_cast<const BYTE*>(own_), size_);
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* PROFILE_LIST = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
  HKEY key_ = nullptr;
  DWORD type_ = REG_NONE;
  wchar_t own_[MAX_PATH] = {};
  DWORD size_ = sizeof(own_);
};

// Folders whose names `cmd` would read as something else (a variable to expand, an operator, a
// character to escape), and one that the ANSI code page cannot hold, as the folder of the user's
// profile (C:\users\<name>\<user>); none: the prefix's own profile. The core runs from exactly
// that folder and carries the traffic.
class ProfileFolders : public ConnectSequence, public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"DEFINED", L"EXPANDED");
    if (GetParam() != nullptr) {
      const auto own_profile = *platform::home_dir();
      profiles_ = own_profile.parent_path() / GetParam();
      // Created before the profile is looked up, which the system checks for.
      std::filesystem::create_directories(profiles_ / own_profile.filename());
      moved_.emplace(profiles_);
    }
    ConnectSequence::SetUp();
  }
  void TearDown() override {
    ConnectSequence::TearDown();
    if (GetParam() == nullptr) return;
    // Only the folders made here, each only when empty: a profile holds links to the user's files.
    std::error_code ignored;
    std::filesystem::remove(home_, ignored);
    std::filesystem::remove(profiles_, ignored);
    moved_.reset();
  }

  std::filesystem::path profiles_;
  std::optional<ProfilesFolder> moved_;
};

TEST_P(ProfileFolders, SystemModeLeadsTheSystemProxyThroughTheCoreOfThatFolderAndTheUpstreamUntilTheDisconnect) {
  ASSERT_TRUE(GetParam() == nullptr || home_.parent_path().filename() == GetParam()) << utf8(home_.native());
  SocksUpstream upstream;
  Internet internet;
  ASSERT_TRUE(connect(proxy::ProxyMode::SystemProxy, "127.0.0.1", std::to_string(upstream.port())));
  const auto ready = wait_for_ready_mark(mark_, core_running);
  ASSERT_TRUE(ready) << "no core ran from " << utf8(home_.native());
  EXPECT_EQ(ready->executable, utf8((home_ / ".kvn" / "kvn.exe").native()));
  EXPECT_EQ(ready->config, utf8((home_ / ".kvn" / "config.yaml").native()));
  const uint16_t mixed_port = static_cast<uint16_t>(MIXED_PORT.get());
  EXPECT_EQ(ready->port, mixed_port);
  EXPECT_EQ(proxy_server(), L"127.0.0.1:" + std::to_wstring(mixed_port));
  EXPECT_EQ(fetch_through(mixed_port, internet.port()), "hello from the loopback internet");
  EXPECT_EQ(upstream.admitted(), 1) << "the core's traffic went through the upstream with alice's password";

  ASSERT_TRUE(run_task(proxy::stop_service(proxy::ProxyMode::Off)));
  EXPECT_FALSE(core_running());
  EXPECT_EQ(proxy_server(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Names, ProfileFolders,
                         ::testing::Values(nullptr, L"a b", L"R&D", L"a^b", L"it's", L"中文 ünï", L"a!X!b",
                                           L"(p) a;b,c=d", L"x%DEFINED%y", L"%DEFINED%&x", L"%NOSUCH%"),
                         [](const auto& info) {
                           return info.param == nullptr ? std::string("OwnProfile")
                                                        : "Name" + std::to_string(info.index);
                         });

TEST_F(ConnectSequence, DirectModeSetsTheGivenProxyAndStartsNoCore) {
  ASSERT_TRUE(connect(proxy::ProxyMode::DirectProxy, "203.0.113.9", "+08080"));
  EXPECT_EQ(proxy_server(), L"203.0.113.9:8080");
  EXPECT_FALSE(core_running());
  ASSERT_TRUE(run_task(proxy::stop_service(proxy::ProxyMode::Off)));
  EXPECT_EQ(proxy_server(), std::nullopt);
}

}  // namespace
}  // namespace korvane::testing
