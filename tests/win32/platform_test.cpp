// The platform layer's Win32 side: the profile folder, files, and the relay on Windows sockets.
#include "platform/file.h"
#include "platform/file_replace.h"
#include "platform/home.h"
#include "relay/proxy_server.h"
#include "wine_support.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace korvane::testing {
namespace {

// Reads the whole file as raw bytes, with no newline translation.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Home, IsTheUserProfileFolderThatTheSystemSetsUp) {
  wchar_t profile[MAX_PATH];
  // The returned length leaves out the terminating nul, and 0 means the variable is not set.
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  ASSERT_GT(length, 0u);
  const auto home = platform::home_dir();
  ASSERT_TRUE(home);
  // equivalent compares the folders themselves, not how their paths are spelt; it throws if either
  // folder does not exist.
  EXPECT_TRUE(std::filesystem::equivalent(*home, std::filesystem::path(std::wstring(profile, length))));
}

TEST(File, AFileOpenForReadingCanBeDeletedAndStillRead) {
  TemporaryFolder folder;
  const auto path = folder.path() / "z.zip";
  // "archive " is 8 characters, so a read at offset 8 gets the 5 bytes of "bytes".
  std::ofstream(path, std::ios::binary) << "archive bytes";
  auto file = platform::File::open_for_reading(path);
  ASSERT_TRUE(file);
  // The remove must succeed while the file is still open for reading, and the read after it must
  // still get the data.
  ASSERT_TRUE(std::filesystem::remove(path));
  char buffer[64];
  const auto got = file->read_at(8, buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, *got), "bytes");
}

TEST(File, OpeningAMissingFileFailsWithTheSystemsText) {
  TemporaryFolder folder;
  const auto file = platform::File::open_for_reading(folder.path() / "missing");
  ASSERT_FALSE(file);
  EXPECT_FALSE(file.error().empty());
  // The error text must be a single line, with no line end such as the system's message text
  // carries.
  EXPECT_EQ(file.error().find('\n'), std::string::npos);
}

TEST(FileReplacement, ReplacesOrCreatesTheTargetAndLeavesNoTemporaryFileBehind) {
  TemporaryFolder folder;
  const auto target = folder.path() / "config.yaml";
  ASSERT_TRUE(platform::replace_file(target, "first"));
  EXPECT_EQ(read_text(target), "first");
  // The second text is longer than the first, so stale bytes would show if the file were not fully
  // replaced.
  ASSERT_TRUE(platform::replace_file(target, "second, longer"));
  EXPECT_EQ(read_text(target), "second, longer");
  size_t files = 0;
  // Exactly one entry, the target, means no temporary file of the replacement remains.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(FileReplacement, AFolderThatIsNotThereFailsWithTheSystemsTextAndWritesNothing) {
  TemporaryFolder folder;
  const auto result = platform::replace_file(folder.path() / "missing" / "config.yaml", "text");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  // The missing folder must not be created by the failed replacement.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

// A loopback server that echoes one connection.
class Echo {
 public:
  // The acceptor is bound before the thread starts, so port() is valid at once. The thread serves
  // exactly one connection, echoing until read_some returns 0, on an error or the end of the
  // stream.
  Echo() : acceptor_(context_, {asio::ip::address_v4::loopback(), 0}, false) {
    thread_ = std::thread([this] {
      asio::ip::tcp::socket peer(context_);
      acceptor_.accept(peer);
      char data[4096];
      asio::error_code error;
      while (size_t got = peer.read_some(asio::buffer(data), error)) asio::write(peer, asio::buffer(data, got));
    });
  }
  // join blocks until the echoed connection has ended, so the peer must close its sending side
  // first.
  ~Echo() { thread_.join(); }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context context_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(Relay, AnswersAConnectAndTunnelsBothWays) {
  Echo echo;
  asio::io_context context;
  // A listener of the test's own, so that no other program can hold its port; the relay serves
  // the connection it accepts, on the shared runtime, as its accept loop would.
  asio::ip::tcp::acceptor listener(context, {asio::ip::address_v4::loopback(), 0}, false);
  asio::ip::tcp::socket client(context);
  client.connect(listener.local_endpoint());
  // The accepted socket belongs to the runtime's context, so handle_connection runs on the shared
  // runtime, not on this test's context.
  asio::ip::tcp::socket accepted(runtime::context());
  listener.accept(accepted);
  runtime::spawn(handle_connection(std::move(accepted)));

  const std::string target = "127.0.0.1:" + std::to_string(echo.port());
  // The CONNECT asks the relay for a tunnel to the echo server's own loopback port.
  asio::write(client, asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
  const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
  std::string reply(established.size(), '\0');
  // Reading exactly the reply's length leaves any later bytes for the tunnel reads below.
  asio::read(client, asio::buffer(reply));
  EXPECT_EQ(reply, established);
  // 100000 bytes is far more than the echo's 4096-byte buffer, so the data crosses the tunnel in
  // many pieces each way.
  const std::string payload(100000, 'k');
  asio::write(client, asio::buffer(payload));
  std::string echoed(payload.size(), '\0');
  asio::read(client, asio::buffer(echoed));
  EXPECT_EQ(echoed, payload);
  // Half-closing the client lets the end of the stream travel through the tunnel, so the echo
  // thread can see a zero-byte read before ~Echo joins it.
  client.shutdown(asio::ip::tcp::socket::shutdown_send);
}

}  // namespace
}  // namespace korvane::testing
