// Started processes waited for on the shared runtime, whose workers take turns at the system's
// readiness queue: a process's end must reach its wait whichever worker sees it first.
#include "platform/command_process.h"

#include "runtime/runtime.h"

#include <asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;

// Far beyond the start and end of /bin/true, however loaded the machine: only a wait that missed
// its process's end ever reaches it.
constexpr auto NEVER_REACHED = 120s;

// Enough processes ending together that several workers take their ends at the same time.
constexpr int PROCESSES = 100;

// Rounds of processes reaped while others are started and waited for.
constexpr int ROUNDS = 5;

// This process's children, running or ended but not yet reaped.
std::vector<int> children() {
  std::vector<int> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (int pid = 0; list >> pid;) found.push_back(pid);
  }
  return found;
}

// Ended and not yet reaped: a zombie.
bool has_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'Z';
}

bool all_children_ended() {
  for (const int pid : children()) {
    if (!has_ended(pid)) return false;
  }
  return true;
}

bool no_children() { return children().empty(); }

// Each child leads a process group of its own, with the program the interpreter started in it.
void end_all_children() {
  for (const int pid : children()) ::kill(-pid, SIGKILL);
}

// Reaping happens on the runtime, out of the test's sight: looked at until it has, within a bound
// that only a process never reaped reaches.
bool comes_true(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + NEVER_REACHED;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

CommandProcess started(const std::string& program, const std::vector<std::string>& arguments = {}) {
  auto process = start_command(program, arguments);
  if (!process) throw std::runtime_error("cannot start " + program + ": " + process.error());
  return std::move(*process);
}

std::future<ProcessWait> waiting(CommandProcess& process, std::chrono::steady_clock::duration limit) {
  return asio::co_spawn(runtime::executor(), wait_for_process(process, limit), asio::use_future);
}

// A wait that took a readiness for its process's end although the process runs on would wait for
// that process itself: ending every child then lets it report.
ProcessWait outcome_of(std::future<ProcessWait>& wait) {
  if (wait.wait_for(NEVER_REACHED) != std::future_status::ready) end_all_children();
  return wait.get();
}

// Whether the processes are waited for (or let go) while they end, or only once all have ended.
struct EndCase {
  const char* name;
  bool ended_first;
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

// Every test begins with no child left by another.
class CommandProcessWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_THAT(children(), IsEmpty()); }
};

class ProcessesEndingAtOnce : public CommandProcessWait, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProcessesEndingAtOnce, EveryWaitSeesItsProcessEndAndReapsIt) {
  std::vector<CommandProcess> processes;
  processes.reserve(PROCESSES);
  std::vector<std::future<ProcessWait>> waits;
  for (int i = 0; i < PROCESSES; ++i) {
    processes.push_back(started("/bin/true"));
    if (!GetParam().ended_first) waits.push_back(waiting(processes.back(), NEVER_REACHED));
  }
  if (GetParam().ended_first) {
    ASSERT_TRUE(comes_true(all_children_ended));
    for (auto& process : processes) waits.push_back(waiting(process, NEVER_REACHED));
  }
  int ended = 0;
  for (auto& wait : waits) {
    const ProcessWait outcome = wait.get();
    EXPECT_EQ(outcome.error, "");
    if (outcome.outcome == WaitOutcome::ended) ++ended;
  }
  EXPECT_EQ(ended, PROCESSES);
  EXPECT_THAT(children(), IsEmpty());
}

TEST_P(ProcessesEndingAtOnce, HandlesLetGoLeaveNoZombie) {
  std::vector<CommandProcess> processes;
  for (int i = 0; i < PROCESSES; ++i) {
    CommandProcess process = started("/bin/true");
    if (GetParam().ended_first) processes.push_back(std::move(process));
  }
  if (GetParam().ended_first) {
    ASSERT_TRUE(comes_true(all_children_ended));
    processes.clear();
  }
  EXPECT_TRUE(comes_true(no_children)) << children().size() << " children left unreaped";
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessesEndingAtOnce,
                         ::testing::Values(EndCase{"WhileEnding", false}, EndCase{"AllEndedFirst", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CommandProcessWait, AProcessEndedDuringTheWaitEndsIt) {
  CommandProcess process = started("/bin/sleep", {"600"});
  auto wait = waiting(process, NEVER_REACHED);
  ASSERT_EQ(children().size(), 1u);
  end_all_children();
  EXPECT_EQ(wait.get().outcome, WaitOutcome::ended);
  EXPECT_THAT(children(), IsEmpty());
}

TEST_F(CommandProcessWait, AProcessThatOutlastsTheLimitKeepsRunningAndIsReapedOnceItEnds) {
  {
    CommandProcess process = started("/bin/sleep", {"600"});
    auto wait = waiting(process, 50ms);
    EXPECT_EQ(outcome_of(wait).outcome, WaitOutcome::timed_out);
  }
  const auto running = children();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_FALSE(has_ended(running[0]));
  end_all_children();
  EXPECT_TRUE(comes_true(no_children));
}

// The descriptors of processes just reaped are closed and their registrations handed to the waits
// of processes just started, while the ends of the reaped ones are still being reported: no such
// report may end a wait whose process runs on.
TEST_F(CommandProcessWait, WaitsForRunningProcessesOutlastTheEndsOfOthersJustReaped) {
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < PROCESSES; ++i) {
      CommandProcess given_up = started("/bin/sleep", {"600"});
      auto wait = waiting(given_up, 0ms);
      ASSERT_EQ(outcome_of(wait).outcome, WaitOutcome::timed_out);
    }
    end_all_children();  // for the reapers
    std::vector<CommandProcess> running;
    running.reserve(PROCESSES);
    std::vector<std::future<ProcessWait>> waits;
    for (int i = 0; i < PROCESSES; ++i) {
      running.push_back(started("/bin/sleep", {"600"}));
      waits.push_back(waiting(running.back(), 20ms));
    }
    int timed_out = 0;
    for (auto& wait : waits) {
      if (outcome_of(wait).outcome == WaitOutcome::timed_out) ++timed_out;
    }
    EXPECT_EQ(timed_out, PROCESSES) << "in round " << round;
    running.clear();
    end_all_children();
    ASSERT_TRUE(comes_true(no_children));
  }
}

}  // namespace
}  // namespace korvane::platform
