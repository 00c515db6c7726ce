#include "net/http_client.h"

#include "connect_proxy.h"
#include "loopback_server.h"
#include "run_task.h"
#include "temporary_folder.h"

#include <asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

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

using Sender = OpResult<HttpResponse> (*)(const HttpRequest&);

// Both ways of sending a request: to its end on this thread, and as a task of the runtime.
const std::vector<std::pair<std::string, Sender>> WAYS = {
    {"on this thread", [](const HttpRequest& request) { return send(request); }},
    {"on the runtime", [](const HttpRequest& request) { return testing::run_task(send_on_runtime(request)); }}};

struct EndCase {
  std::string name;
  bool tls;
  std::string bytes;                // all the server sends before it closes the connection
  bool tls_close;                   // over TLS: the server's closing alert comes first
  std::optional<std::string> body;  // what the client delivers; none: the request fails
  std::string error;                // else libcurl's words for it
  std::string method = "GET";
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

class HttpClientBodyEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override { root_ = testing::make_temporary_folder("korvane-http-end"); }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};

// A body is delivered only when it is known to be whole: its length, its last chunk, or over TLS
// the server's closing alert. A plain-HTTP body without either runs to the close, as HTTP/1.0
// servers send it; nothing can tell that close from a cut.
TEST_P(HttpClientBodyEnd, ABodyCutShortIsAnErrorWhereverItCanBeTold) {
  testing::LoopbackServer server =
      GetParam().tls ? testing::LoopbackServer(root_ / "certificate") : testing::LoopbackServer();
  server.route_raw("/file", GetParam().bytes, GetParam().tls_close);
  const HttpRequest request{.method = GetParam().method,
                            .url = (GetParam().tls ? "https://" : "http://") + server.host() + "/file",
                            .ca_file = server.ca_file().string()};

  for (const auto& [way, send_by] : WAYS) {
    SCOPED_TRACE(way);
    const auto response = send_by(request);
    if (GetParam().body) {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->body, *GetParam().body);
    } else {
      ASSERT_FALSE(response) << "delivered " << response->body.size() << " bytes";
      EXPECT_EQ(response.error(), GetParam().error);
    }
  }
}

const std::string PART(300, 'b');
const std::string LONGER = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + PART;
const std::string NO_LAST_CHUNK = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
const std::string INSIDE_A_CHUNK = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + PART;
const std::string WHOLE_CHUNKS = NO_LAST_CHUNK + "0\r\n\r\n";
const std::string WHOLE_LENGTH = "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + PART;
const std::string UNTIL_CLOSE_1_0 = "HTTP/1.0 200 OK\r\n\r\n" + PART;
const std::string UNTIL_CLOSE_1_1 = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + PART;
const std::string OUTSTANDING = "transfer closed with outstanding read data remaining";
const std::string REMAINING = "transfer closed with 700 bytes remaining to read";
const std::string PARTIAL = "Transferred a partial file";

INSTANTIATE_TEST_SUITE_P(
    Responses, HttpClientBodyEnd,
    ::testing::Values(EndCase{"PlainShorterThanItsLength", false, LONGER, false, std::nullopt, REMAINING},
                      EndCase{"PlainWithoutTheLastChunk", false, NO_LAST_CHUNK, false, std::nullopt, OUTSTANDING},
                      EndCase{"PlainInsideAChunk", false, INSIDE_A_CHUNK, false, std::nullopt, OUTSTANDING},
                      EndCase{"PlainUntilCloseHttp10", false, UNTIL_CLOSE_1_0, false, PART, ""},
                      EndCase{"PlainUntilCloseHttp11", false, UNTIL_CLOSE_1_1, false, PART, ""},
                      EndCase{"TlsShorterThanItsLength", true, LONGER, false, std::nullopt, REMAINING},
                      EndCase{"TlsWithoutTheLastChunk", true, NO_LAST_CHUNK, false, std::nullopt, OUTSTANDING},
                      EndCase{"TlsUntilCloseHttp10WithoutAlert", true, UNTIL_CLOSE_1_0, false, std::nullopt, PARTIAL},
                      EndCase{"TlsUntilCloseHttp11WithoutAlert", true, UNTIL_CLOSE_1_1, false, std::nullopt, PARTIAL},
                      EndCase{"TlsUntilCloseHttp10WithAlert", true, UNTIL_CLOSE_1_0, true, PART, ""},
                      EndCase{"TlsUntilCloseHttp11WithAlert", true, UNTIL_CLOSE_1_1, true, PART, ""},
                      EndCase{"TlsWholeLengthWithoutAlert", true, WHOLE_LENGTH, false, PART, ""},
                      EndCase{"TlsWholeChunksWithoutAlert", true, WHOLE_CHUNKS, false, "hello", ""},
                      EndCase{"TlsNoContentWithoutAlert", true, "HTTP/1.1 204 No Content\r\n\r\n", false, "", ""},
                      EndCase{"TlsHeadWithoutAlert", true, "HTTP/1.1 200 OK\r\n\r\n", false, "", "", "HEAD"}),
    [](const auto& info) { return info.param.name; });

// The server answers none of the requests before it has seen them all: they are all under way at
// once, and each one follows its own redirect.
TEST(HttpClientOnTheRuntime, RequestsRunSideBySide) {
  const auto root = testing::make_temporary_folder("korvane-http-side-by-side");
  {
    testing::LoopbackServer server(root / "certificate");
    const std::vector<std::string> paths = {"/a", "/b", "/c"};
    for (const auto& path : paths) {
      server.route_raw(path, "HTTP/1.1 302 Found\r\nLocation: " + path + "/moved\r\nContent-Length: 0\r\n\r\n", true);
      server.route(path + "/moved", 200, "bytes of " + path);
    }
    server.answer_together(paths);
    std::vector<std::future<OpResult<HttpResponse>>> sent;
    for (const auto& path : paths) {
      const HttpRequest request{.url = "https://" + server.host() + path, .ca_file = server.ca_file().string()};
      sent.push_back(asio::co_spawn(runtime::executor(), send_on_runtime(request), asio::use_future));
    }
    for (size_t i = 0; i < paths.size(); ++i) {
      const auto response = sent[i].get();
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->body, "bytes of " + paths[i]);
      EXPECT_EQ(response->url, "https://" + server.host() + paths[i] + "/moved");
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace korvane::net
