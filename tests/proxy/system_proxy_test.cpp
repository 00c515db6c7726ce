/*
 * Tests for setting and clearing the Windows proxy. The registry is kept as a JSON store file, and
 * internet-option notifications are kept in a recorded list. Each case calls set_system_proxy,
 * clear_system_proxy or apply_system_proxy, the last run through run_task, while capture_console
 * collects what is printed. It then checks the values under the internet settings key, the
 * notifications sent since the case began, and the printed lines. Two parameterized suites cover
 * how direct mode reads a port text and which modes clear the proxy instead of setting it.
 */
#include "console_capture.h"
#include "platform/internet_options.h"
#include "ports/ports.h"
#include "proxy/service.h"
#include "proxy/system_win.h"
#include "run_task.h"
#include "service_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane::proxy {
namespace {

using nlohmann::json;
using testing::capture_console;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::run_task;

// Slices the process-wide notification record, so a case sees only what was sent while it ran and
// ignores whatever the record held before.
class SystemProxy : public testing::ServiceHome {
 protected:
  // The notifications sent since the test began.
  std::vector<uint32_t> notifications() const {
    auto all = platform::recorded_internet_options_for_test();
    // Drops the entries recorded before this fixture was built. The cast turns the size_t count
    // into a signed offset for iterator arithmetic.
    return {all.begin() + static_cast<long>(notifications_before_), all.end()};
  }
  // Taken when gtest constructs the fixture, before the case body runs, so setup calls inside the
  // body, such as a first set_system_proxy, are counted.
  size_t notifications_before_ = platform::recorded_internet_options_for_test().size();
};

TEST_F(SystemProxy, SettingWritesTheThreeValuesThenNotifiesAndReports) {
  OpResult<> result;
  const auto printed = capture_console([&] { result = set_system_proxy("127.0.0.1", 12345); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(internet_settings(), (json{{"ProxyServer", text_value("127.0.0.1:12345")},
                                       {"ProxyEnable", dword_value(1)},
                                       {"ProxyOverride", text_value(testing::PROXY_BYPASS)}}));
  // A successful set sends exactly these two notifications, in this order.
  EXPECT_THAT(notifications(), ElementsAre(platform::OPTION_SETTINGS_CHANGED, platform::OPTION_REFRESH));
  EXPECT_THAT(printed.out, ElementsAre("设置 Windows 代理成功"));
  EXPECT_THAT(printed.err, IsEmpty());
}

TEST_F(SystemProxy, ClearingRemovesTheServerDisablesAndKeepsTheBypassListSilently) {
  ASSERT_TRUE(set_system_proxy("127.0.0.1", 12345));
  OpResult<> result;
  const auto printed = capture_console([&] { result = clear_system_proxy(); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(internet_settings(),
            (json{{"ProxyEnable", dword_value(0)}, {"ProxyOverride", text_value(testing::PROXY_BYPASS)}}));
  // Four entries because counting starts before the setup set: two come from that set and two from
  // the clear.
  EXPECT_THAT(notifications(), ElementsAre(39u, 37u, 39u, 37u));
  // Unlike setting, a successful clear prints nothing.
  EXPECT_THAT(printed.out, IsEmpty());
  EXPECT_THAT(printed.err, IsEmpty());
}

TEST_F(SystemProxy, ClearingTwiceFailsAtTheDeletionWithTheNotFoundTextAndSendsNothing) {
  ASSERT_TRUE(set_system_proxy("127.0.0.1", 12345));
  ASSERT_TRUE(clear_system_proxy());
  const auto result = clear_system_proxy();
  ASSERT_FALSE(result);
  // Deleting ProxyServer is the first step, and it fails once the value is gone, with the system's
  // not-found message appended.
  EXPECT_EQ(result.error(), "Failed to delete ProxyServer value: The system cannot find the file specified.");
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(0));
  // Still only the four from the setup set and the first clear, so the failing clear sent none.
  EXPECT_EQ(notifications().size(), 4u);
}

TEST_F(SystemProxy, ClearingWithoutAServerLeavesAnotherProgramsEnableFlag) {
  // A store holding only ProxyEnable = 1 under the key, with no ProxyServer value.
  write(*platform::registry_store_path_for_test(),
        json{{testing::INTERNET_SETTINGS_KEY, {{"ProxyEnable", dword_value(1)}}}}.dump());
  const auto result = clear_system_proxy();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to delete ProxyServer value: The system cannot find the file specified.");
  // The flag stays 1, so the failed deletion stops the clear before it writes ProxyEnable.
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(1));
}

TEST_F(SystemProxy, AStoreThatIsNoRegistryFailsTheOpeningAndIsLeftAsItWas) {
  // Content that does not parse as JSON makes opening the subkey fail for both calls.
  write(*platform::registry_store_path_for_test(), "not json {");
  const auto set = set_system_proxy("127.0.0.1", 1);
  const auto cleared = clear_system_proxy();
  ASSERT_FALSE(set);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(set.error(), "Failed to open internet settings subkey: The configuration registry database is corrupt.");
  EXPECT_EQ(cleared.error(), set.error());
  // Neither failing call rewrote the broken file.
  EXPECT_EQ(read(*platform::registry_store_path_for_test()), "not json {");
  EXPECT_THAT(notifications(), IsEmpty());
}

TEST_F(SystemProxy, SystemProxyModePointsAtTheCoresMixedPort) {
  OpResult<> result;
  const auto printed =
      capture_console([&] { result = run_task(apply_system_proxy("203.0.113.5", "1080", ProxyMode::SystemProxy)); });
  ASSERT_TRUE(result) << result.error();
  // SystemProxy mode ignores the given host and port and points at the local mixed port instead.
  EXPECT_EQ(internet_settings()["ProxyServer"], text_value("127.0.0.1:" + std::to_string(MIXED_PORT.get())));
  EXPECT_THAT(printed.out, ElementsAre("系统代理", "设置 Windows 代理成功"));
}

// A port text, and the ProxyServer value that direct mode should write for it with host
// 203.0.113.5.
struct PortCase {
  std::string text;
  std::optional<std::string> server;  // none: refused before any registry access
};

class DirectPort : public SystemProxy, public ::testing::WithParamInterface<PortCase> {};

TEST_P(DirectPort, DirectModeReadsThePortTextAsAPlainNumberOrRefusesIt) {
  const auto& param = GetParam();
  OpResult<> result;
  const auto printed = capture_console(
      [&] { result = run_task(apply_system_proxy("203.0.113.5", param.text, ProxyMode::DirectProxy)); });
  if (param.server) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(internet_settings()["ProxyServer"], text_value(*param.server));
    EXPECT_THAT(printed.out, ElementsAre("直连代理", "设置 Windows 代理成功"));
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid port: \"" + param.text + "\"");
    // No store file exists afterwards, so a refused port never reached the registry.
    EXPECT_FALSE(std::filesystem::exists(*platform::registry_store_path_for_test()));
    EXPECT_THAT(printed.out, ElementsAre("直连代理"));
  }
  EXPECT_THAT(printed.err, IsEmpty());
}

// Accepted: one leading '+' ("+080" reads as 80 with its zero dropped), 0 and 65535. Refused:
// 65536, a sign alone, two signs, a minus, blanks, trailing letters, the empty text, and a number
// too large for 64 bits. Cases are named by index because texts such as "" or " 80" cannot form
// test names.
INSTANTIATE_TEST_SUITE_P(PortTexts, DirectPort,
                         ::testing::Values(PortCase{"8080", "203.0.113.5:8080"}, PortCase{"+080", "203.0.113.5:80"},
                                           PortCase{"0", "203.0.113.5:0"}, PortCase{"65535", "203.0.113.5:65535"},
                                           PortCase{"65536", {}}, PortCase{"1 2", {}}, PortCase{"", {}},
                                           PortCase{"+", {}}, PortCase{"++80", {}}, PortCase{"-1", {}},
                                           PortCase{" 80", {}}, PortCase{"80a", {}},
                                           PortCase{"99999999999999999999", {}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

class ClearingModes : public SystemProxy, public ::testing::WithParamInterface<ProxyMode> {};

TEST_P(ClearingModes, EveryOtherModeClearsTheSystemProxyWithoutPrinting) {
  ASSERT_TRUE(set_system_proxy("127.0.0.1", 1));
  OpResult<> result;
  // Port "80" is valid, so the clear comes from the mode and not from a refused port.
  const auto printed = capture_console([&] { result = run_task(apply_system_proxy("203.0.113.5", "80", GetParam())); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(internet_settings().contains("ProxyServer"));
  EXPECT_EQ(internet_settings()["ProxyEnable"], dword_value(0));
  EXPECT_THAT(printed.out, IsEmpty());
}

// Besides Off and Tun, two values built straight from integers, each of which must also lead to a
// clear.
INSTANTIATE_TEST_SUITE_P(Modes, ClearingModes,
                         ::testing::Values(ProxyMode::Off, ProxyMode::Tun, ProxyMode{4}, ProxyMode{0xFFFFFFFF}));

}  // namespace
}  // namespace korvane::proxy
