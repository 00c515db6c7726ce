// The proxy core started and waited for, and ended by the real `taskkill`, with the stand-in core
// built for Windows, in a folder whose path holds a blank.
#include "core_ready_mark.h"
#include "platform/win32_error.h"
#include "proxy/system_win.h"
#include "wine_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <fstream>
#include <vector>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Handles of every running process of that image name, so that a test can wait for their end.
std::vector<HANDLE> processes_named(const std::wstring& image) {
  // Each match is opened with SYNCHRONIZE only, which is enough to wait on it. A process that
  // cannot be opened is left out. The caller owns the returned handles and must close them.
  std::vector<HANDLE> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // The image name is compared without regard to case, so "KVN.EXE" and "kvn.exe" both match.
    if (_wcsicmp(entry.szExeFile, image.c_str()) != 0) continue;
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) found.push_back(process);
  }
  CloseHandle(snapshot);
  return found;
}

// A zero timeout polls without blocking, so this is true only if the process has already ended.
bool has_ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

class CoreProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ending any core left from an earlier run first means every kvn.exe count below starts from
    // none.
    ASSERT_TRUE(proxy::kill_core());
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(KORVANE_STAND_IN_CORE, core_);
  }
  // Runs whether the test passed or not, so a core a test left running is still ended; the result
  // is ignored here.
  void TearDown() override { proxy::kill_core(); }

  // Binary mode keeps the "\n" line ends as written.
  void write_config(const std::string& text) { std::ofstream(config_, std::ios::binary) << text; }

  TemporaryFolder home_;
  std::filesystem::path folder_ = home_.path() / "core folder";
  std::filesystem::path core_ = folder_ / "kvn.exe";
  std::filesystem::path config_ = folder_ / "config.yaml";
  // The mark lies outside the core's folder; its path goes into the config through
  // ready_mark_line.
  std::filesystem::path mark_ = home_.path() / "ready";
};

// Passed to wait_for_ready_mark as its condition: true while any kvn.exe exists.
bool a_core_runs() { return !processes_named(L"kvn.exe").empty(); }

TEST_F(CoreProcess, ACoreThatKeepsRunningOutlastsTheWaitAndTaskkillEndsIt) {
  write_config("mixed-port: 0\nrules:\n  - MATCH,DIRECT\n" + ready_mark_line(mark_));
  // The core keeps running, so the 300ms wait runs out and the command fails with the timeout text
  // instead of ending the core.
  const auto result = run_task(proxy::run_core_command(utf8(core_.native()), utf8(config_.native()), 300ms));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Process timed out");

  ASSERT_TRUE(wait_for_ready_mark(mark_, a_core_runs)) << "the core keeps running after the wait gave up";
  const auto cores = processes_named(L"kvn.exe");
  // Exactly one core proves the timed-out wait neither ended it nor started another.
  ASSERT_EQ(cores.size(), 1u);
  EXPECT_FALSE(has_ended(cores[0]));
  ASSERT_TRUE(proxy::kill_core());
  // An INFINITE wait: if kill_core did not end the core, the test would hang here instead of
  // failing.
  EXPECT_EQ(WaitForSingleObject(cores[0], INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(processes_named(L"kvn.exe").empty());
  CloseHandle(cores[0]);
}

TEST_F(CoreProcess, ACoreThatExitsAtOnceEndsTheWaitWithSuccessWhateverItsExitCode) {
  write_config("not: a core configuration\n");
  // The config is not one the core can use, so it exits at once; the 300s limit makes sure success
  // comes from its exit, not from the wait.
  EXPECT_TRUE(run_task(proxy::run_core_command(utf8(core_.native()), utf8(config_.native()), 300s)));
  EXPECT_TRUE(processes_named(L"kvn.exe").empty());
}

// Started without an interpreter, a missing kvn.exe is a core that could not be started.
TEST_F(CoreProcess, AMissingCoreFailsToStartWithTheSystemsText) {
  const auto missing = folder_ / "missing" / "kvn.exe";
  const auto result = run_task(proxy::run_core_command(utf8(missing.native()), utf8(config_.native()), 300s));
  ASSERT_FALSE(result);
  // The system may report either a missing file or a missing folder for a path under a folder that
  // does not exist.
  EXPECT_THAT(result.error(),
              ::testing::AnyOf("Failed to start the command: " + platform::win32_error_text(ERROR_FILE_NOT_FOUND),
                               "Failed to start the command: " + platform::win32_error_text(ERROR_PATH_NOT_FOUND)));
}

TEST_F(CoreProcess, KillingWithNoCoreRunningIsNoFailure) {
  // SetUp has already ended every core, so none should be found.
  ASSERT_TRUE(processes_named(L"kvn.exe").empty());
  EXPECT_TRUE(proxy::kill_core());
}

}  // namespace
}  // namespace korvane::testing
