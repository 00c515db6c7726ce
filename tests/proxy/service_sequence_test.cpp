#include "console_capture.h"
#include "core_home.h"
#include "core_ready_mark.h"
#include "proxy/service.h"
#include "proxy/system_win.h"
#include "run_task.h"
#include "test_mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <future>

// `posix_spawnp` takes the environment as an argument, so the process's own `environ` is handed
// down to the spawned child.
extern char** environ;

namespace korvane::proxy {
namespace {

using ::testing::_;
using testing::capture_console;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;
using testing::Printed;
using testing::run_task;
using namespace std::chrono_literals;

// Every connect checks that this string never shows up in the captured output, so it must stay
// distinct from all other printed text.
constexpr const char* PASSWORD = "pa55-word-never-shown";

class ServiceSequence : public testing::CoreHome {
 protected:
  // Field order is ip, port, uname, password, mode, dialtype; only the mode and dial type vary
  // between tests.
  static ProxyRequest request(ProxyMode mode, std::string dialtype = "socks5") {
    return {"127.0.0.1", "1080", "alice", PASSWORD, mode, std::move(dialtype)};
  }

  // Runs start_service and checks what every printing path must hold: no password anywhere.
  Printed connect(ProxyRequest call, std::chrono::steady_clock::duration wait = 300ms) {
    // `result_` is written inside the capture so that a test reads both the printed lines and the
    // outcome of the same call.
    const Printed printed = capture_console([&] { result_ = run_task(start_service(std::move(call), wait)); });
    // This is an EXPECT, not an ASSERT, so the caller still gets the lines to check even when the
    // password leaked.
    EXPECT_FALSE(printed.mentions(PASSWORD));
    return printed;
  }

  Printed disconnect() {
    return capture_console([&] { result_ = run_task(stop_service(ProxyMode::Off)); });
  }

  // The first line echoes the request without its password; e.g. SystemProxy prints "mode: 1". All
  // other lines are fixed steps.
  static std::vector<Matcher<const std::string&>> preparation_lines(const ProxyRequest& call) {
    std::vector<Matcher<const std::string&>> lines = {
        "ip: 127.0.0.1, port: 1080, uname: alice, mode: " + to_string(call.mode) + ", dial_type: " + call.dialtype,
        "1.检查配置文件",
        "update_port  配置端口",
        "update_port  manager.set_value 执行成功",
        "update_port  配置端口完成",
        "2.更新端口",
        "3.更新tun网卡"};
    // This line's content depends on the rewritten upstream entries, so `_` accepts any text.
    // Direct mode prints no such line at all.
    if (call.mode != ProxyMode::DirectProxy) lines.push_back(_);  // the rewritten proxies, without passwords
    for (const char* line : {"4.更新proxies", "5.更新路由", "1.关闭服务器"}) lines.push_back(line);
    return lines;
  }

  // The command appears twice, once bare and once with each path quoted; the last line is printed
  // only when the start succeeds.
  std::vector<Matcher<const std::string&>> core_start_lines() const {
    const std::string core = core_path().string();
    const std::string config = config_path().string();
    return {"2.启动服务器", "Executing command: " + core + " -f " + config, "\"" + core + "\" -f \"" + config + "\"",
            "----------启动代理服务", "----------启动代理服务成功"};
  }

  // A fold expression appends every part in argument order, so `joined(a, b, c)` expects a's
  // lines, then b's, then c's.
  template <class... Parts>
  static std::vector<Matcher<const std::string&>> joined(const Parts&... parts) {
    std::vector<Matcher<const std::string&>> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
  }

  // Outcome of the last call run through `connect`, `disconnect` or a test body; tests read its
  // error text on failure.
  OpResult<> result_;
};

// A fresh home runs no core, so the stop inside the connect prints only its success line between
// the preparation and the core start. Afterwards the registry points at the loopback mixed port.
TEST_F(ServiceSequence, SystemProxyConnectPrintsEveryStepAndLeavesTheCoreRunning) {
  const auto printed = connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_THAT(printed.out,
              ElementsAreArray(joined(preparation_lines(request(ProxyMode::SystemProxy)),
                                      std::vector<Matcher<const std::string&>>{"3.关闭服务器成功", "1.停止服务器"},
                                      core_start_lines(),
                                      std::vector<Matcher<const std::string&>>{"系统代理", "设置 Windows 代理成功"})));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_TRUE(eventually(core_running));
  EXPECT_EQ(internet_settings()["ProxyServer"], text_value("127.0.0.1:" + std::to_string(MIXED_PORT.get())));
}

// The core must be listening before the disconnect, otherwise the later `core_running()` check
// would prove nothing about the kill.
TEST_F(ServiceSequence, DisconnectEndsTheCoreAndClearsTheSystemProxy) {
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(eventually(core_running));
  const auto printed = disconnect();
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_THAT(printed.out, ElementsAre("1.关闭服务器", "2.关闭系统代理", "3.关闭服务器成功"));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_FALSE(core_running());
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(0));
}

// The first disconnect removes the ProxyServer value, so the second fails to delete it, reports
// that on stderr and still returns success.
TEST_F(ServiceSequence, ASecondDisconnectPrintsTheFailedClearingAndStillSucceeds) {
  ASSERT_TRUE(set_system_proxy("127.0.0.1", 1));
  disconnect();
  const auto printed = disconnect();
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_THAT(printed.out, ElementsAre("1.关闭服务器", "2.关闭系统代理", "3.关闭服务器成功"));
  EXPECT_THAT(
      printed.err,
      ElementsAre("关闭系统代理失败: Failed to delete ProxyServer value: The system cannot find the file specified."));
}

// The configuration is removed only after a core runs, so the still-running core afterwards shows
// that the failed connect never reached its stop step.
TEST_F(ServiceSequence, AMissingConfigurationStopsAtThePortEditAndTouchesNoCore) {
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(eventually(core_running));
  std::filesystem::remove(config_path());
  const auto printed = connect(request(ProxyMode::SystemProxy));
  ASSERT_FALSE(result_);
  // The error text is the system's own message for the missing file.
  EXPECT_EQ(result_.error(), "No such file or directory");
  EXPECT_THAT(printed.out, ElementsAre("ip: 127.0.0.1, port: 1080, uname: alice, mode: 1, dial_type: socks5",
                                       "1.检查配置文件", "update_port  配置端口",
                                       "update_port  manager.set_value 执行失败: No such file or directory"));
  EXPECT_TRUE(core_running());
}

TEST_F(ServiceSequence, AnUnreadableArchiveStopsTheConnectBeforeTheConfiguration) {
  // A bad archive in the work folder makes the manager's construction fail before any edit, which
  // the unchanged configuration bytes confirm.
  write(work_ / "z.zip", "this is no zip archive");
  const std::string before = read(config_path());
  const auto printed = connect(request(ProxyMode::SystemProxy));
  ASSERT_FALSE(result_);
  EXPECT_THAT(printed.out, ElementsAre("ip: 127.0.0.1, port: 1080, uname: alice, mode: 1, dial_type: socks5",
                                       "YamlManager::new() 执行失败: " + result_.error()));
  EXPECT_EQ(read(config_path()), before);
}

// A core that rejects its configuration (here an upstream type it does not know) ends at once,
// and so does the connect, long before the wait limit.
TEST_F(ServiceSequence, ACoreThatEndsAtOnceEndsTheConnectWithSuccess) {
  // The "vmess" dial type makes the core reject its configuration. Only the last three lines are
  // checked: the system proxy is set, and then the core-ended line follows.
  const auto printed = connect(request(ProxyMode::SystemProxy, "vmess"), CORE_WAIT_LIMIT);
  ASSERT_TRUE(result_) << result_.error();
  // Guards `end() - 3` on the next line, which would point before `begin()` with fewer than three
  // lines.
  ASSERT_GE(printed.out.size(), 3u);
  EXPECT_THAT(std::vector(printed.out.end() - 3, printed.out.end()),
              ElementsAre("系统代理", "设置 Windows 代理成功", "----------代理服务"));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_FALSE(core_running());
}

// No interpreter stands between: a kvn.exe that is missing or cannot be run is a core that could
// not be started, which the connect prints and otherwise passes over.
TEST_F(ServiceSequence, ACoreThatCannotBeStartedIsPrintedAndTheConnectStillSucceeds) {
  // Each case spoils a fresh copy of the core in its own way and names the errno text expected on
  // stderr.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    std::string error;
  } cases[] = {
      {"missing", [](const auto& core) { std::filesystem::remove(core); }, "No such file or directory"},
      {"not executable",
       [](const auto& core) {
         using std::filesystem::perms;
         // With no execute bit for anyone, starting the file fails with "Permission denied" rather
         // than "No such file or directory".
         std::filesystem::permissions(core, perms::owner_exec | perms::group_exec | perms::others_exec,
                                      std::filesystem::perm_options::remove);
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    // `copy_file` with default options fails when the target exists, so the old copy is removed
    // first; this also undoes the previous case's spoiling.
    std::filesystem::remove(core_path());
    std::filesystem::copy_file(KORVANE_STAND_IN_CORE, core_path());
    c.spoil(core_path());
    const auto printed = connect(request(ProxyMode::SystemProxy), CORE_WAIT_LIMIT);
    ASSERT_TRUE(result_) << c.name << ": " << result_.error();
    // The start-success line is absent, but the system proxy is still set right after the start is
    // attempted.
    EXPECT_THAT(printed.out, ElementsAreArray(joined(
                                 preparation_lines(request(ProxyMode::SystemProxy)),
                                 std::vector<Matcher<const std::string&>>{
                                     "3.关闭服务器成功", "1.停止服务器", "2.启动服务器",
                                     "Executing command: " + core_path().string() + " -f " + config_path().string(),
                                     "\"" + core_path().string() + "\" -f \"" + config_path().string() + "\"",
                                     "----------启动代理服务", "系统代理", "设置 Windows 代理成功"})))
        << c.name;
    EXPECT_THAT(printed.err, ElementsAre("Failed to start the command: " + c.error)) << c.name;
    EXPECT_FALSE(core_running());
  }
}

TEST_F(ServiceSequence, DirectModeStartsNoCoreKeepsTheProxiesAndPointsTheSystemProxyAtTheRemote) {
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(eventually(core_running));
  // The port "+08080" is echoed as given but reaches the registry as 8080, so it is parsed as a
  // number and not copied as text.
  ProxyRequest direct{"203.0.113.9", "+08080", "alice", PASSWORD, ProxyMode::DirectProxy, "socks5"};
  const auto preparation = preparation_lines(direct);
  // The stop ends the first connect's core, and direct mode starts none, so `core_running()` must
  // then be false.
  const auto printed = connect(direct, CORE_WAIT_LIMIT);
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_THAT(printed.out,
              ElementsAreArray(joined(
                  std::vector<Matcher<const std::string&>>{
                      "ip: 203.0.113.9, port: +08080, uname: alice, mode: 2, dial_type: socks5"},
                  std::vector(preparation.begin() + 1, preparation.end()),
                  std::vector<Matcher<const std::string&>>{"2.关闭系统代理", "3.关闭服务器成功", "1.停止服务器",
                                                           "2.启动服务器", "直连代理", "设置 Windows 代理成功"})));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_FALSE(core_running());
  EXPECT_EQ(internet_settings()["ProxyServer"], text_value("203.0.113.9:8080"));
  EXPECT_EQ(read(config_path()).find("203.0.113.9"), std::string::npos);  // the earlier connect's entry stays
}

TEST_F(ServiceSequence, DirectModeWithAnInvalidPortWritesNothingAndStillSucceeds) {
  // "1 2" is no port number: the registry gets no ProxyServer value, yet the connect succeeds and
  // ends with the direct-mode line.
  ProxyRequest direct{"203.0.113.9", "1 2", "alice", PASSWORD, ProxyMode::DirectProxy, "socks5"};
  const auto printed = connect(direct, CORE_WAIT_LIMIT);
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_EQ(printed.out.back(), "直连代理");
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
}

TEST_F(ServiceSequence, TunModeRunsTheCoreAndClearsTheSystemProxyTwiceUnseen) {
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(eventually(core_running));  // a kvn.exe for the next connect's stop to end
  // The Tun stop also clears the system proxy, and no registry set lines follow the core start.
  const auto printed = connect(request(ProxyMode::Tun));
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_THAT(printed.out, ElementsAreArray(joined(preparation_lines(request(ProxyMode::Tun)),
                                                   std::vector<Matcher<const std::string&>>{
                                                       "2.关闭系统代理", "3.关闭服务器成功", "1.停止服务器"},
                                                   core_start_lines())));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_TRUE(eventually(core_running));
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(0));
}

TEST_F(ServiceSequence, ADisconnectThatCannotStartTaskkillFailsWithTheLineItPrinted) {
  // `without_free_descriptors` uses up the descriptor table, so starting the process-ending
  // command fails with EMFILE and the stop ends after its first line.
  if (testing::TYPE_CHECKS_NEED_DESCRIPTORS) GTEST_SKIP() << testing::TYPE_CHECKS_NEED_DESCRIPTORS_SKIP;
  const auto printed = capture_console(
      [&] { testing::without_free_descriptors([&] { result_ = run_task(stop_service(ProxyMode::Off)); }); });
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), "Failed to execute command: Too many open files");
  EXPECT_THAT(printed.out, ElementsAre("1.关闭服务器"));
  EXPECT_THAT(printed.err, ElementsAre("Failed to execute command: Too many open files"));
}

TEST_F(ServiceSequence, ACoreThatCannotBeStartedFailsWithTheLineItPrintsOnStandardError) {
  if (testing::TYPE_CHECKS_NEED_DESCRIPTORS) GTEST_SKIP() << testing::TYPE_CHECKS_NEED_DESCRIPTORS_SKIP;
  const std::string core = core_path().string(), config = config_path().string();
  // Called without the connect around it; the command line and start line print before the spawn
  // fails for lack of descriptors.
  const auto printed = capture_console(
      [&] { testing::without_free_descriptors([&] { result_ = run_task(run_core_command(core, config)); }); });
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), "Failed to start the command: Too many open files");
  EXPECT_THAT(printed.out, ElementsAre("\"" + core + "\" -f \"" + config + "\"", "----------启动代理服务"));
  EXPECT_THAT(printed.err, ElementsAre("Failed to start the command: Too many open files"));
}

// The faults below are real: /proc hidden by an empty folder, the user's folders read-only; each
// in this test's own namespace.
class ServiceSequenceFaults : public ServiceSequence {
 protected:
  void SetUp() override {
    ServiceSequence::SetUp();
    // Runs after the base SetUp, so a skipped test still has a home for TearDown to clean up.
    if (const auto reason = testing::mounts_unavailable()) GTEST_SKIP() << *reason;
  }
};

TEST_F(ServiceSequenceFaults, ADisconnectThatCannotLookAtProcessesFailsAndSaysSo) {
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(eventually(core_running));
  const auto printed = [&] {
    // The hidden /proc lives only inside this lambda, so it is back before the assertions and
    // before TearDown ends the core.
    testing::HiddenFolder no_processes("/proc");
    return disconnect();
  }();
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), "Failed to execute command: No such file or directory");
  EXPECT_THAT(printed.out, ElementsAre("1.关闭服务器"));
  EXPECT_THAT(printed.err, ElementsAre("Failed to execute command: No such file or directory"));
  // Listing processes failed before anything was ended, so the core from the first connect still
  // listens.
  EXPECT_TRUE(core_running());
}

TEST_F(ServiceSequenceFaults, ReadOnlyUserFoldersFailTheConnectAtItsFirstEditAndStillLetItDisconnect) {
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(result_) << result_.error();
  const std::string config = read(config_path());
  // Snapshots of the configuration and registry store, taken before the folders turn read-only, so
  // the comparisons can show that nothing was written.
  const std::string store = read(*platform::registry_store_path_for_test());
  // Stays read-only until the test ends, so the disconnect below also meets the read-only folders.
  testing::ReadOnlyFolder read_only(root_);

  auto printed = connect(request(ProxyMode::Tun));
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), "Read-only file system");
  EXPECT_EQ(printed.out.back(), "update_port  manager.set_value 执行失败: Read-only file system");
  EXPECT_TRUE(eventually(core_running));

  printed = disconnect();
  ASSERT_TRUE(result_) << result_.error();
  EXPECT_THAT(printed.out, ElementsAre("1.关闭服务器", "2.关闭系统代理", "3.关闭服务器成功"));
  // Deleting the registry value fails with the store's I/O status, yet the disconnect still ends
  // the core and reports success.
  EXPECT_THAT(printed.err, ElementsAre("关闭系统代理失败: Failed to delete ProxyServer value: " +
                                       platform::win32_error_text(platform::STATUS_REGISTRY_IO_FAILED)));
  EXPECT_FALSE(core_running());
  EXPECT_EQ(read(config_path()), config);
  EXPECT_EQ(read(*platform::registry_store_path_for_test()), store);
}

TEST_F(ServiceSequence, ACoreThatKeepsRunningOutlastsTheWaitAndIsLeftRunning) {
  const auto printed = capture_console(
      [&] { result_ = run_task(run_core_command(core_path().string(), config_path().string(), 200ms)); });
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), "Process timed out");
  EXPECT_EQ(printed.out.back(), "----------启动代理服务成功");
  EXPECT_TRUE(eventually(core_running));
}

TEST_F(ServiceSequence, EndingTheCoreEndsTheWaitOfItsConnect) {
  // Captured from the start: the core can show as running before its start has printed success.
  OpResult<> killed;
  bool started = false;
  const auto printed = capture_console([&] {
    // Spawned rather than run to completion, so this thread can kill the core while the command is
    // still waiting on it.
    auto waiting = asio::co_spawn(runtime::executor(), run_core_command(core_path().string(), config_path().string()),
                                  asio::use_future);
    started = eventually(core_running);
    killed = kill_core();
    // `get` blocks until the wait sees the core end, which it reports as success followed by the
    // core-ended line.
    result_ = waiting.get();
  });
  ASSERT_TRUE(started);
  EXPECT_TRUE(killed);
  ASSERT_TRUE(result_) << result_.error();
  const std::string command_line = "\"" + core_path().string() + "\" -f \"" + config_path().string() + "\"";
  EXPECT_THAT(printed.out,
              ElementsAre(command_line, "----------启动代理服务", "----------启动代理服务成功", "----------代理服务"));
  EXPECT_THAT(printed.err, IsEmpty());
}

TEST_F(ServiceSequence, EndingCoresWhenNoneRunsIsNoFailure) {
  OpResult<> killed;
  // With no core to end, the kill prints nothing and still succeeds.
  const auto printed = capture_console([&] { killed = kill_core(); });
  EXPECT_TRUE(killed);
  EXPECT_THAT(printed.out, IsEmpty());
  EXPECT_THAT(printed.err, IsEmpty());
}

// Taken out of the lines: where a connect's core start prints it depends on when its core ends.
struct CoreEnds {
  std::vector<std::string> rest;  // the lines without it
  std::vector<size_t> after;      // for each time it was printed, how many other lines came before
};

// Example: lines [A, END, B, END] give rest [A, B] and after [1, 2], where END is the core-ended
// line.
CoreEnds split_core_ends(const std::vector<std::string>& lines) {
  CoreEnds split;
  for (const auto& line : lines) {
    if (line == "----------代理服务") {
      split.after.push_back(split.rest.size());
    } else {
      split.rest.push_back(line);
    }
  }
  return split;
}

// A disconnect does not wait for the connect's core wait: it ends the core, and with it the
// connect, which so learns that its core ended.
TEST_F(ServiceSequence, ADisconnectDuringAConnectsWaitEndsTheCoreAndSoTheConnect) {
  OpResult<> connected, stopped;
  const auto printed = capture_console([&] {
    // A 20 s wait limit, far longer than the test, so only the stop can end this connect's wait.
    auto connecting =
        asio::co_spawn(runtime::executor(), start_service(request(ProxyMode::SystemProxy), 20s), asio::use_future);
    EXPECT_TRUE(eventually(core_running));
    stopped = run_task(stop_service(ProxyMode::Off));
    connected = connecting.get();
  });
  EXPECT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(connected) << connected.error();
  const auto connect_lines =
      joined(preparation_lines(request(ProxyMode::SystemProxy)),
             std::vector<Matcher<const std::string&>>{"3.关闭服务器成功", "1.停止服务器"}, core_start_lines(),
             std::vector<Matcher<const std::string&>>{"系统代理", "设置 Windows 代理成功"});
  const auto split = split_core_ends(printed.out);
  EXPECT_THAT(split.rest,
              ElementsAreArray(joined(connect_lines, std::vector<Matcher<const std::string&>>{
                                                         "1.关闭服务器", "2.关闭系统代理", "3.关闭服务器成功"})));
  // Exactly one core end, counted after more lines than the connect printed, i.e. after the stop's
  // first line.
  EXPECT_THAT(split.after, ElementsAre(::testing::Gt(connect_lines.size())));  // once the stop began
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_FALSE(core_running());
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
}

// The second connect arrives while the first waits for its core: it ends that core (and so the
// first connect) and starts its own, which a disconnect then ends.
TEST_F(ServiceSequence, AConnectDuringAnotherConnectsWaitTakesOverFromIt) {
  const auto first_call = request(ProxyMode::SystemProxy);
  ProxyRequest second_call = request(ProxyMode::SystemProxy);
  // A different user name makes the second connect's first line distinguishable from the first's.
  second_call.uname = "bob";
  OpResult<> first, second, stop;
  const auto printed = capture_console([&] {
    auto first_done = asio::co_spawn(runtime::executor(), start_service(first_call, 20s), asio::use_future);
    EXPECT_TRUE(eventually(core_running));
    auto second_done = asio::co_spawn(runtime::executor(), start_service(second_call, 20s), asio::use_future);
    // The first connect returns once the second connect's stop ends its core.
    first = first_done.get();
    EXPECT_TRUE(eventually(core_running));  // the first one's core has ended: this is the second's
    stop = run_task(stop_service(ProxyMode::Off));
    second = second_done.get();
  });
  EXPECT_TRUE(first && second && stop);
  const std::vector<Matcher<const std::string&>> stopped = {"3.关闭服务器成功", "1.停止服务器"};
  const std::vector<Matcher<const std::string&>> proxy_set = {"系统代理", "设置 Windows 代理成功"};
  auto second_lines = preparation_lines(second_call);
  // The second connect's first line, echoing its own user name.
  second_lines[0] = "ip: 127.0.0.1, port: 1080, uname: bob, mode: 1, dial_type: socks5";
  const auto first_turn = joined(preparation_lines(first_call), stopped, core_start_lines(), proxy_set);
  const auto second_turn = joined(second_lines, stopped, core_start_lines(), proxy_set);
  const auto split = split_core_ends(printed.out);
  EXPECT_THAT(split.rest, ElementsAreArray(joined(first_turn, second_turn,
                                                  std::vector<Matcher<const std::string&>>{
                                                      "1.关闭服务器", "2.关闭系统代理", "3.关闭服务器成功"})));
  // Each core ended only once the next sequence had begun to stop it.
  EXPECT_THAT(split.after, ElementsAre(::testing::Gt(first_turn.size() + second_lines.size() - 1),
                                       ::testing::Gt(first_turn.size() + second_turn.size())));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_FALSE(printed.mentions(PASSWORD));
  EXPECT_FALSE(core_running());
}

// Calls that arrive together take whole turns: the lines of one call's edits, stop, core start
// and registry writes are never broken up by another call's.
TEST_F(ServiceSequence, CallsArrivingTogetherNeverInterleaveTheirTurns) {
  std::vector<ProxyRequest> connects;
  for (const ProxyMode mode : {ProxyMode::SystemProxy, ProxyMode::Tun, ProxyMode::SystemProxy, ProxyMode::Tun}) {
    ProxyRequest call = request(mode);
    // Unique user names give each connect's turn a distinct first line, so it can match only its
    // own call.
    call.uname = "user" + std::to_string(connects.size());
    connects.push_back(call);
  }
  // A stop follows each of the first three connects, so connects and stops contend for the service
  // at once.
  static constexpr int STOPS = 3;
  std::vector<std::future<OpResult<>>> done;
  const auto printed = capture_console([&] {
    for (size_t i = 0; i < connects.size(); ++i) {
      // Nothing is awaited until all seven calls have been spawned; the loop below collects every
      // result.
      done.push_back(asio::co_spawn(runtime::executor(), start_service(connects[i], 300ms), asio::use_future));
      if (i < STOPS)
        done.push_back(asio::co_spawn(runtime::executor(), stop_service(ProxyMode::Off), asio::use_future));
    }
    for (auto& call : done) EXPECT_TRUE(call.get());
  });

  std::vector<std::vector<Matcher<const std::string&>>> turns;
  for (const auto& call : connects) {
    auto lines = preparation_lines(call);
    lines[0] =
        "ip: 127.0.0.1, port: 1080, uname: " + call.uname + ", mode: " + to_string(call.mode) + ", dial_type: socks5";
    // A SystemProxy turn ends with the registry lines. A Tun turn instead clears the system proxy
    // during its stop and sets nothing after the core start.
    if (call.mode == ProxyMode::SystemProxy) {
      turns.push_back(joined(lines, std::vector<Matcher<const std::string&>>{"3.关闭服务器成功", "1.停止服务器"},
                             core_start_lines(),
                             std::vector<Matcher<const std::string&>>{"系统代理", "设置 Windows 代理成功"}));
    } else {
      turns.push_back(
          joined(lines, std::vector<Matcher<const std::string&>>{"2.关闭系统代理", "3.关闭服务器成功", "1.停止服务器"},
                 core_start_lines()));
    }
  }
  // The three stop turns are identical, so it does not matter which one a match removes.
  for (int stop = 0; stop < STOPS; ++stop) turns.push_back({"1.关闭服务器", "2.关闭系统代理", "3.关闭服务器成功"});

  const auto lines = split_core_ends(printed.out).rest;
  size_t at = 0;
  // At each position, some remaining turn must match in full; it is consumed and removed. Any
  // interleaving leaves no whole turn matching and fails the ASSERT.
  while (!turns.empty()) {
    const auto whole_turn = std::find_if(turns.begin(), turns.end(), [&](const auto& turn) {
      if (lines.size() - at < turn.size()) return false;
      for (size_t i = 0; i < turn.size(); ++i) {
        if (!turn[i].Matches(lines[at + i])) return false;
      }
      return true;
    });
    ASSERT_NE(whole_turn, turns.end()) << "no whole turn begins at line " << at << ": "
                                       << ::testing::PrintToString(lines);
    at += whole_turn->size();
    turns.erase(whole_turn);
  }
  // Every line belongs to some turn; a leftover line would mean output outside the expected turns.
  EXPECT_EQ(at, lines.size());
  EXPECT_FALSE(printed.mentions(PASSWORD));
}

// Nothing between the connect and the core may act on the paths: no expansion of `$`, no command
// run from backticks, no quote ending early.
TEST_F(ServiceSequence, AHomeFolderWithCharactersAShellWouldActOnStillStartsTheCore) {
  // The name holds `$`, backticks, both quote kinds and a trailing backslash.
  const auto odd_home = root_ / "home $HOME_x `touch ran` \"double\" 'single' \\";
  // Both `home_` and HOME are moved, so the service and the fixture's path helpers agree on the
  // new folder.
  std::filesystem::rename(home_, odd_home);
  home_ = odd_home;
  ::setenv("HOME", home_.c_str(), 1);
  const auto printed = connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(result_) << result_.error();
  const auto lines = core_start_lines();
  // The core start lines embed the exact odd paths, so matching them shows the paths reached the
  // output untouched.
  EXPECT_THAT(printed.out, ::testing::IsSupersetOf(lines));
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_TRUE(eventually(core_running));
  // The test looks for a file named ran in `work_`; its absence shows the backtick command never
  // ran.
  EXPECT_FALSE(std::filesystem::exists(work_ / "ran"));
}

// Every start replaces .kvn/kvn.exe; a core started from the file before still counts as kvn.exe.
TEST_F(ServiceSequence, EndingCoresFindsACoreWhoseFileWasReplacedMeanwhile) {
  // The 100 ms limit returns control while the core keeps running.
  capture_console([&] { run_task(run_core_command(core_path().string(), config_path().string(), 100ms)); });
  ASSERT_TRUE(eventually(core_running));
  // Replacing the file mirrors a later start; the kill must still end the process started from the
  // removed file.
  std::filesystem::remove(core_path());
  std::filesystem::copy_file(KORVANE_STAND_IN_CORE, core_path());
  EXPECT_TRUE(kill_core());
  EXPECT_FALSE(core_running());
}

TEST_F(ServiceSequence, EndingCoresSparesTheCoresOfOtherUsers) {
  // setpriv drops to uid and gid 65534 with no groups before running the core, so the core belongs
  // to another user.
  std::vector<std::string> args = {
      "setpriv", "--reuid=65534",       "--regid=65534", "--clear-groups", core_path().string(),
      "-f",      config_path().string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t other = 0;
  int spawned = -1;
  // `as_root` returns false when the effective uid cannot be switched to 0; the test then skips.
  if (!as_root([&] { spawned = ::posix_spawnp(&other, "setpriv", nullptr, nullptr, argv.data(), environ); })) {
    GTEST_SKIP() << "starting a process of another user needs root";
  }
  ASSERT_EQ(spawned, 0);
  const bool started = eventually(core_running);
  const auto killed = kill_core();
  // Read before the cleanup below, which then ends the other user's core and reaps it.
  const bool spared = core_running();
  // Ending and reaping happen before the assertions, so a failed ASSERT leaves no process behind.
  as_root([&] { ::kill(other, SIGKILL); });
  ::waitpid(other, nullptr, 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(killed);
  EXPECT_TRUE(spared);
}

// A home whose configuration names no port of this process, so that the connect makes the
// process's first read of MIXED_PORT.
class FirstConnect : public testing::ServiceHome {};

// In a process of its own: with no descriptor left, the port probes cannot be tried and count as
// taken ports; the connect goes on with the fallback port and fails only where it needs a file.
TEST_F(FirstConnect, WithNoDescriptorLeftTakesTheFallbackPortAndFailsWithTheSystemsText) {
  if (testing::TYPE_CHECKS_NEED_DESCRIPTORS) GTEST_SKIP() << testing::TYPE_CHECKS_NEED_DESCRIPTORS_SKIP;
  // The "threadsafe" style re-runs the test binary for the child, so the child makes its own first
  // read of MIXED_PORT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 7890 is written as the configured port before the connect.
  write(config_path(), "mixed-port: 7890\n");
  EXPECT_EXIT(
      {
        run_task(asio::post(runtime::executor(), asio::use_awaitable));  // the runtime's own descriptors first
        OpResult<> connected;
        const Printed printed = capture_console([&] {
          testing::without_free_descriptors([&] {
            connected =
                run_task(start_service({"127.0.0.1", "1080", "alice", PASSWORD, ProxyMode::SystemProxy, "socks5"}));
          });
        });
        const bool failed_on_the_file =
            !connected && connected.error() == "Too many open files" && !printed.out.empty() &&
            printed.out.back() == "update_port  manager.set_value 执行失败: Too many open files";
        std::exit(failed_on_the_file && MIXED_PORT.get() == 10080 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

struct CoreStartCase {
  std::optional<std::string> home;  // none: no home folder at all
  // Expected error text of `start_core` for this home.
  std::string error;
};

class CoreStartPaths : public ServiceSequence, public ::testing::WithParamInterface<CoreStartCase> {};

// The home is set from the case or removed entirely; either way `start_core` prints its first line
// and then fails.
TEST_P(CoreStartPaths, AHomeThatGivesNoUsablePathEndsTheCoreStartAfterItsFirstLine) {
  if (GetParam().home) {
    ::setenv("HOME", (root_.string() + *GetParam().home).c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  const auto printed = capture_console([&] { result_ = run_task(start_core(ProxyMode::SystemProxy)); });
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), GetParam().error);
  EXPECT_THAT(printed.out, ElementsAre("2.启动服务器"));
}

// The names given by the generator become the test names for the two cases.
INSTANTIATE_TEST_SUITE_P(Homes, CoreStartPaths,
                         ::testing::Values(CoreStartCase{std::nullopt, "无法获取用户主目录"},
                                           CoreStartCase{"/h\xff", "无法转换命令路径为字符串"}),
                         [](const auto& info) { return info.param.home ? "NotValidText" : "NoHome"; });

// Home folders whose names a shell or a command interpreter would read as something else: the core
// runs from exactly that folder with exactly that configuration, since nothing interprets a path.
class HomeFolderNames : public ServiceSequence, public ::testing::WithParamInterface<const char*> {};

TEST_P(HomeFolderNames, TheConnectRunsTheCoreOfExactlyThatFolder) {
  ::setenv("DEFINED", "EXPANDED", 1);
  home_ = root_ / GetParam();
  ::setenv("HOME", home_.c_str(), 1);
  // Built by hand in the new location, since the fixture's home setup happened before `home_`
  // changed.
  std::filesystem::create_directories(home_ / ".kvn");
  std::filesystem::copy_file(KORVANE_STAND_IN_CORE, core_path());
  const auto mark = root_ / "ready";
  // The extra line makes the core record its executable, configuration and port in `mark`, which
  // the checks below compare against the exact paths.
  write(config_path(), core_config() + testing::ready_mark_line(mark));
  connect(request(ProxyMode::SystemProxy));
  ASSERT_TRUE(result_) << result_.error();
  const auto ready = testing::wait_for_ready_mark(mark, a_core_process_runs);
  ASSERT_TRUE(ready) << "no core ran from " << home_;
  EXPECT_EQ(ready->executable, core_path().string());
  EXPECT_EQ(ready->config, config_path().string());
  EXPECT_EQ(ready->port, MIXED_PORT.get());
}

// Names cover spaces, shell and interpreter metacharacters, variable forms, a leading "-f" that
// could pass for an option, and a newline; the index names each test.
INSTANTIATE_TEST_SUITE_P(Names, HomeFolderNames,
                         ::testing::Values("a b", "R&D", "a^b", "it's", "中文 ünï", "a!X!b", "(p) a;b,c=d",
                                           "x%DEFINED%y", "%DEFINED%&x", "%NOSUCH%", "$DEFINED", "${DEFINED}x",
                                           "`false`", "$(false)", "a\"b", "a\\b", "~x", "*", "-f", "a\nb"),
                         [](const auto& info) { return "Name" + std::to_string(info.index); });

// The unusable HOME fails the configuration step at the manager's construction, before the core
// start and its separate error text.
TEST_F(ServiceSequence, AHomeWhosePathIsNoTextEndsTheConnectBeforeTheConfiguration) {
  ::setenv("HOME", (root_.string() + "/h\xff").c_str(), 1);
  const auto printed = connect(request(ProxyMode::SystemProxy));
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error(), "无法转换路径为字符串");
  EXPECT_THAT(printed.out, ElementsAre("ip: 127.0.0.1, port: 1080, uname: alice, mode: 1, dial_type: socks5",
                                       "YamlManager::new() 执行失败: 无法转换路径为字符串"));
}

TEST_F(ServiceSequence, DirectModeCoreStartPrintsOneLineAndStartsNothing) {
  // Direct mode prints the start heading and returns success without starting a process.
  const auto printed = capture_console([&] { result_ = run_task(start_core(ProxyMode::DirectProxy)); });
  ASSERT_TRUE(result_);
  EXPECT_THAT(printed.out, ElementsAre("2.启动服务器"));
  EXPECT_FALSE(core_running());
}

}  // namespace
}  // namespace korvane::proxy
