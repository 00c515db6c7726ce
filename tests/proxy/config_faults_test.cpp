// The configuration edits against real faults: a disk that fills up, a folder that turns
// read-only, and the editing process killed at every system call of its writes.
#include "config_home.h"
#include "ports/ports.h"
#include "proxy/config.h"
#include "proxy/yaml_reader.h"
#include "test_mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <set>

namespace korvane::proxy {
namespace {

namespace fs = std::filesystem;

using Edit = std::function<OpResult<>(const YamlManager&)>;

// The four edits of a connect, in their order.
const std::vector<Edit>& connect_edits() {
  static const std::vector<Edit> EDITS = {
      [](const YamlManager& m) { return m.update_port(); },
      [](const YamlManager& m) { return m.update_tun(ProxyMode::SystemProxy); },
      [](const YamlManager& m) {
        return m.update_proxies("203.0.113.7", "1080", "alice", "secret", ProxyMode::SystemProxy, "socks5");
      },
      [](const YamlManager& m) { return m.update_rules(); },
  };
  return EDITS;
}

class ConfigFaults : public ConfigHome {
 protected:
  // The core configuration with a long host table, several pages long as a delivered one can be.
  static std::string large_config() {
    std::string text = read(KORVANE_FIXTURES_DIR "/core_config.yaml");
    text += "hosts:\n";
    for (int i = 0; i < 400; ++i)
      text += "  host-" + std::to_string(i) + ".example: 192.0.2." + std::to_string(i % 250) + "\n";
    return text;
  }

  std::vector<std::string> kvn_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(config_path().parent_path()))
      names.push_back(entry.path().filename());
    std::erase(names, ".filler");
    return names;
  }
};

// The faults a disk can have under the .kvn folder, each with the error every write then gives.
struct DiskFault {
  std::string name;
  std::optional<size_t> spare;  // a full disk with this much room left; none: a read-only folder
  std::string error;
};

TEST_F(ConfigFaults, OnAFaultyDiskEveryEditFailsWithTheSystemsErrorAndLeavesTheFileWhole) {
  if (const auto reason = testing::mounts_unavailable()) GTEST_SKIP() << *reason;
  const std::string config = large_config();
  ASSERT_GT(config.size(), 3 * 4096u);  // more than the room left in the partly full case
  const DiskFault faults[] = {
      {"FullDisk", 0, "No space left on device"},
      {"FullDiskWithRoomForPartOfTheFile", 4096, "No space left on device"},
      {"ReadOnlyFolder", std::nullopt, "Read-only file system"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    std::unique_ptr<testing::SmallDisk> disk;
    std::unique_ptr<testing::ReadOnlyFolder> read_only;
    if (fault.spare) {
      disk = std::make_unique<testing::SmallDisk>(config_path().parent_path(), 256 * 1024);
      write(config_path(), config);
      disk->fill(*fault.spare);
    } else {
      write(config_path(), config);
      read_only = std::make_unique<testing::ReadOnlyFolder>(config_path().parent_path());
    }
    ::testing::internal::CaptureStdout();
    for (const auto& edit : connect_edits()) {
      const auto result = edit(manager_);
      EXPECT_EQ(result ? "success" : result.error(), fault.error);
      EXPECT_EQ(read(config_path()), config);
      EXPECT_THAT(kvn_folder(), ::testing::ElementsAre("config.yaml"));
    }
    // Once there is room again, the same edits go through on the file as it was.
    if (disk) {
      disk->release();
      for (const auto& edit : connect_edits()) EXPECT_TRUE(edit(manager_));
      EXPECT_TRUE(parse_yaml(read(config_path()))->find("hosts")->find("host-399.example"));
    }
    ::testing::internal::GetCapturedStdout();
  }
}

// Runs `work` in a child process under ptrace and kills it at its `stop`-th system-call stop (each
// call stops on entry and on exit). False when the child ended by itself before that stop. A
// refused ptrace ends the test as skipped.
bool killed_at_stop(int stop, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
    ::raise(SIGSTOP);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) throw std::runtime_error("ptrace refused");
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int stops = 0;
  int pass_on = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, pass_on);
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
    pass_on = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    if (++stops == stop) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return true;
    }
  }
}

TEST_F(ConfigFaults, AnEditKilledAtAnySystemCallLeavesTheOldFileOrTheNewNeverATornOne) {
  const std::string config = large_config();
  // MIXED_PORT is chosen once per process: here, so that every child writes the same number.
  MIXED_PORT.get();
  const auto& all = connect_edits();
  const std::vector<Edit> edits = {all[0], all[2], all[3]};  // the device name of update_tun is drawn anew
  // Every state the file passes through when nothing kills the editor.
  std::vector<std::string> states = {config};
  write(config_path(), config);
  ::testing::internal::CaptureStdout();
  for (const auto& edit : edits) {
    ASSERT_TRUE(edit(manager_));
    states.push_back(read(config_path()));
  }
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(std::set<std::string>(states.begin(), states.end()).size(), states.size());

  std::set<size_t> seen;
  int stop = 1;
  for (;; ++stop) {
    ASSERT_LT(stop, 100000) << "the edits never ended";
    write(config_path(), config);
    bool killed = false;
    ::testing::internal::CaptureStdout();
    try {
      killed = killed_at_stop(stop, [&] {
        for (const auto& edit : edits) {
          if (!edit(manager_)) return;
        }
      });
    } catch (const std::runtime_error&) {
      ::testing::internal::GetCapturedStdout();
      GTEST_SKIP() << "ptrace is not allowed here";
    }
    ::testing::internal::GetCapturedStdout();
    if (!killed) break;
    const std::string left = read(config_path());
    const auto state = std::find(states.begin(), states.end(), left);
    ASSERT_NE(state, states.end()) << "killed at system-call stop " << stop << ", config.yaml holds " << left.size()
                                   << " bytes of no state the edits pass through";
    seen.insert(static_cast<size_t>(state - states.begin()));
  }
  EXPECT_EQ(read(config_path()), states.back());
  // The kills fell before, between and after every write.
  EXPECT_EQ(seen.size(), states.size()) << "over " << stop << " stops";
}

}  // namespace
}  // namespace korvane::proxy
