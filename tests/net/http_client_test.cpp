#include "net/http_client.h"

#include "connect_proxy.h"
#include "loopback_server.h"
#include "temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace korvane::net {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ProxyCase {
  std::string name;
  bool own_proxy;  // the request names the tunnelling proxy itself
  bool system;     // else: the system proxy (switched off), or a direct connection
  bool tunnelled;
};

void PrintTo(const ProxyCase& proxy, std::ostream* out) { *out << proxy.name; }

class HttpClientProxy : public ::testing::TestWithParam<ProxyCase> {
 protected:
  void SetUp() override {
    root_ = testing::make_temporary_folder("korvane-http-client");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);  // an empty system-proxy store
    server_.emplace(root_ / "certificate");
    server_->route("/file", 200, "bytes");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  std::optional<testing::LoopbackServer> server_;
};

// The request's own choice alone decides: a proxy that the process's environment names is never
// used, neither for a direct request nor while the system proxy is off.
TEST_P(HttpClientProxy, OnlyTheRequestsChoiceDecidesTheProxy) {
  testing::ConnectProxy proxy;
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(variable, address.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  HttpRequest request{.url = "https://" + server_->host() + "/file", .ca_file = server_->ca_file().string()};
  if (GetParam().own_proxy) request.proxy = address;
  if (GetParam().system) request.proxy = SystemProxy{};

  const auto response = send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "bytes");
  if (GetParam().tunnelled) {
    EXPECT_THAT(proxy.tunnels(), ElementsAre(server_->host()));
  } else {
    EXPECT_THAT(proxy.tunnels(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, HttpClientProxy,
                         ::testing::Values(ProxyCase{"ItsOwnProxy", true, false, true},
                                           ProxyCase{"Direct", false, false, false},
                                           ProxyCase{"SystemProxyOff", false, true, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::net
