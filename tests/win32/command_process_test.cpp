// Programs started by their full path under Wine, and the wait for their end on the system's
// thread pool.
#include "platform/command_process.h"

#include "wine_support.h"

#include <asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Far beyond the start and end of a program, however loaded the machine: only a wait that missed
// its process's end ever reaches it.
constexpr auto NEVER_REACHED = 120s;

platform::CommandProcess started(const std::vector<std::string>& arguments) {
  auto process = platform::start_command(KORVANE_ARGUMENT_ECHO, arguments);
  if (!process) throw std::runtime_error("cannot start the argument echo: " + process.error());
  return std::move(*process);
}

std::vector<std::string> nul_ended(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> parts;
  for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
  return parts;
}

// What a command interpreter would expand, split, escape or take as an operator, and what the
// start-up code's own quoting rules turn on (quotes, backslashes before them, blanks, nothing).
TEST(StartCommand, EveryArgumentReachesTheProgramAsGiven) {
  SetEnvironmentVariableW(L"DEFINED", L"EXPANDED");
  const std::vector<std::string> arguments = {
      "",       "a b",         "\"",          "a\"b",     "\\\"",    "a\\",       "a\\\\b", "\\\\server\\share\\",
      "%PATH%", "%DEFINED%",   "x%DEFINED%y", "%NOSUCH%", "^&|<>()", "!DEFINED!", "it's",   "中文 ünï",
      "\t",     "a\\ \"b c\"", "/C",          "-f"};
  TemporaryFolder folder;
  const auto written = folder.path() / "arguments";
  std::vector<std::string> command{utf8(written.native())};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto process = started(command);
  ASSERT_EQ(run_task(platform::wait_for_process(process, NEVER_REACHED)).outcome, platform::WaitOutcome::ended);
  EXPECT_EQ(nul_ended(written), arguments);
}

// The thread pool may report an ended process before the call that registered the wait returns:
// every wait on a process that has already ended sees the end, however many run at once.
TEST(ProcessWait, ManyWaitsOnAnEndedProcessEachSeeTheEnd) {
  auto process = started({});
  ASSERT_EQ(run_task(platform::wait_for_process(process, NEVER_REACHED)).outcome, platform::WaitOutcome::ended);
  constexpr int WAITS = 2000;
  std::vector<std::future<platform::ProcessWait>> waits;
  waits.reserve(WAITS);
  for (int i = 0; i < WAITS; ++i) {
    waits.push_back(
        asio::co_spawn(runtime::executor(), platform::wait_for_process(process, NEVER_REACHED), asio::use_future));
  }
  int ended = 0;
  for (auto& wait : waits) {
    ASSERT_EQ(wait.wait_for(NEVER_REACHED), std::future_status::ready);
    if (wait.get().outcome == platform::WaitOutcome::ended) ++ended;
  }
  EXPECT_EQ(ended, WAITS);
}

}  // namespace
}  // namespace korvane::testing
