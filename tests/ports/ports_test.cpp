#include "ports/ports.h"

#include "descriptors.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using asio::ip::tcp;

// Listeners on every port of a run of `count` ports below the ephemeral range, so that no probe in
// it can succeed; a run where some port is already in use by another program is skipped.
struct OccupiedRange {
  uint16_t min = 0;
  uint16_t max = 0;
  std::vector<tcp::acceptor> listeners;
};

OccupiedRange occupy(asio::io_context& context, uint16_t count) {
  for (uint32_t base = 31000; base + count < 32000; base += count) {
    OccupiedRange range{static_cast<uint16_t>(base), static_cast<uint16_t>(base + count - 1), {}};
    asio::error_code error;
    for (uint32_t port = base; port < base + count && !error; ++port) {
      tcp::acceptor& listener = range.listeners.emplace_back(context);
      listener.open(tcp::v4(), error);
      if (!error) listener.bind({asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)}, error);
      if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
    }
    if (!error) return range;
  }
  throw std::runtime_error("no free run of ports below 32000");
}

// A port that nothing listens on right now, as the system hands it out.
uint16_t unused_port() {
  asio::io_context context;
  tcp::acceptor listener(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return listener.local_endpoint().port();
}

TEST(FindFreePort, ReturnsTheFallbackWhenEveryPortOfTheRangeIsTaken) {
  asio::io_context context;
  const auto taken = occupy(context, 4);
  EXPECT_EQ(find_free_port(taken.min, taken.max, 4242), 4242u);
}

TEST(FindFreePort, FindsTheOneFreePortOfTheRange) {
  asio::io_context context;
  auto taken = occupy(context, 2);
  taken.listeners.pop_back();  // frees the range's last port
  std::set<uint32_t> results;
  for (int call = 0; call < 5; ++call) results.insert(find_free_port(taken.min, taken.max, 1));
  EXPECT_TRUE(results.contains(taken.max));  // missed by all fifty draws with odds 2^-50
  EXPECT_FALSE(results.contains(taken.min));
}

TEST(FindFreePort, ARangeOfOnePortDrawsThatPort) {
  const uint16_t port = unused_port();
  EXPECT_EQ(find_free_port(port, port, 1), port);
}

TEST(FindFreePort, ThePortIsReleasedAfterTheProbe) {
  const uint16_t free_port = unused_port();
  const uint32_t port = find_free_port(free_port, free_port, 0);
  ASSERT_EQ(port, free_port);
  asio::io_context context;
  EXPECT_NO_THROW(tcp::acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port))));
}

TEST(ProcessPorts, DialAndMixedPortsStayInTheirRangesAndNeverChange) {
  const uint32_t dial = DIAL_PORT;
  const uint32_t mixed = MIXED_PORT;
  EXPECT_GE(dial, 20000u);
  EXPECT_LE(dial, 29999u);
  EXPECT_GE(mixed, 10000u);
  EXPECT_LE(mixed, 19999u);
  EXPECT_EQ(DIAL_PORT.get(), dial);
  EXPECT_EQ(MIXED_PORT.get(), mixed);
}

// In a process of its own, whose dial port is not chosen yet: with no descriptor left, not even a
// probe's own I/O context can be made, and every probe counts as a taken port.
TEST(ProcessPorts, TheDialPortIsTheFallbackWhenNoProbeCanBeTried) {
  if (testing::TYPE_CHECKS_NEED_DESCRIPTORS) GTEST_SKIP() << testing::TYPE_CHECKS_NEED_DESCRIPTORS_SKIP;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        uint32_t dial = 0;
        testing::without_free_descriptors([&] { dial = DIAL_PORT.get(); });
        std::exit(dial == 20080 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::atomic<int> SLOW_INIT_CALLS{0};

uint32_t slow_init() {
  ++SLOW_INIT_CALLS;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return find_free_port(38130, 38139, 7);
}

TEST(LazyPort, ConcurrentFirstReadsRunTheInitialiserOnceAndSeeOneValue) {
  static LazyPort port{slow_init};
  std::vector<uint32_t> seen(16);
  std::vector<std::thread> readers;
  for (auto& slot : seen) readers.emplace_back([&slot] { slot = port.get(); });
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(SLOW_INIT_CALLS.load(), 1);
  EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
}  // namespace korvane
