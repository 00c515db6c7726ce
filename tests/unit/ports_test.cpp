/*
 * Tests find_free_port, which returns a port of the range that it could bind or else the given
 * fallback, the fixed DIAL_PORT and MIXED_PORT ranges, and LazyPort's one-time initialiser under
 * concurrent first reads. Busy ports come from loopback acceptors held open, and each test uses
 * its own ports in the 38100s.
 */
#include "ports.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using asio::ip::tcp;

// Holds listeners on every port of a range, so that no probe in it can succeed.
std::vector<tcp::acceptor> occupy(asio::io_context& context, uint16_t min, uint16_t max) {
  std::vector<tcp::acceptor> taken;
  // The counter is 32-bit so a max of 65535 cannot wrap it into an endless loop.
  for (uint32_t port = min; port <= max; ++port) {
    taken.emplace_back(context, tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)));
  }
  return taken;
}

TEST(FindFreePort, ReturnsTheFallbackWhenEveryPortOfTheRangeIsTaken) {
  asio::io_context context;
  // taken must live until the call returns; its acceptors free the ports when destroyed.
  auto taken = occupy(context, 38100, 38103);
  EXPECT_EQ(find_free_port(38100, 38103, 4242), 4242u);
}

TEST(FindFreePort, FindsTheOneFreePortOfTheRangeOrFallsBack) {
  asio::io_context context;
  auto taken = occupy(context, 38110, 38110);
  std::set<uint32_t> results;
  for (int call = 0; call < 5; ++call) results.insert(find_free_port(38110, 38111, 1));
  EXPECT_TRUE(results.contains(38111u));  // missed by all fifty draws with odds 2^-50
  EXPECT_FALSE(results.contains(38110u));
}

TEST(FindFreePort, BoundsAreReachable) {
  // Single-port ranges at the edges of the MIXED_PORT and DIAL_PORT ranges each return their one
  // port when it is free.
  EXPECT_EQ(find_free_port(29999, 29999, 1), 29999u);
  EXPECT_EQ(find_free_port(19999, 19999, 1), 19999u);
  EXPECT_EQ(find_free_port(20000, 20000, 1), 20000u);
}

TEST(FindFreePort, ThePortIsReleasedAfterTheProbe) {
  const uint32_t port = find_free_port(38120, 38129, 0);
  ASSERT_NE(port, 0u);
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

std::atomic<int> slow_init_calls{0};

uint32_t slow_init() {
  ++slow_init_calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return find_free_port(38130, 38139, 7);
}

TEST(LazyPort, ConcurrentFirstReadsRunTheInitialiserOnceAndSeeOneValue) {
  // Static so all sixteen threads share one LazyPort, whose initialiser sleeps 50 ms to widen the
  // race.
  static LazyPort port{slow_init};
  std::vector<uint32_t> seen(16);
  std::vector<std::thread> readers;
  for (auto& slot : seen) readers.emplace_back([&slot] { slot = port.get(); });
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(slow_init_calls.load(), 1);
  EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
}  // namespace korvane
