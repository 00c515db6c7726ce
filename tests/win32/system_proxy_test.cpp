// The system proxy in the current user's registry of the Wine prefix, read back with the
// system's own RegQueryValueExW, not through the code under test.
#include "net/system_proxy.h"

#include "platform/internet_options.h"
#include "proxy/system_win.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <variant>

namespace korvane::testing {
namespace {

constexpr const wchar_t* INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct Stored {
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

// The value as the registry holds it; none when it is not there.
std::optional<Stored> stored(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  BYTE data[1024];
  DWORD size = sizeof(data);
  Stored value;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  if (value.type == REG_DWORD) {
    std::memcpy(&value.number, data, sizeof(DWORD));
  } else {
    value.text.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  }
  return value;
}

void write_dword(const wchar_t* name, DWORD number) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);
}

void remove_value(const wchar_t* name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

// FormatMessageW's own text for ERROR_FILE_NOT_FOUND, whatever the system's language.
std::string not_found_text() {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                ERROR_FILE_NOT_FOUND, 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) --length;
  return utf8(std::wstring_view(text, length));
}

class SystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_value(L"ProxyServer");
    write_dword(L"ProxyEnable", 0);
  }
  void TearDown() override { remove_value(L"ProxyServer"); }
};

TEST_F(SystemProxy, SetWritesServerEnableAndBypassAsTextAndNumberWithItsNul) {
  const size_t calls_before = platform::recorded_internet_options_for_test().size();
  ASSERT_TRUE(proxy::set_system_proxy("127.0.0.1", 12345));

  const auto server = stored(L"ProxyServer");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(server->text, std::wstring(L"127.0.0.1:12345") + L'\0');
  const auto enable = stored(L"ProxyEnable");
  ASSERT_TRUE(enable);
  EXPECT_EQ(enable->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(enable->number, 1u);
  const auto bypass = stored(L"ProxyOverride");
  ASSERT_TRUE(bypass);
  EXPECT_EQ(bypass->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bypass->text, std::wstring(L"localhost;127.0.0.1;10.*;172.*;192.*") + L'\0');

  const auto calls = platform::recorded_internet_options_for_test();
  ASSERT_EQ(calls.size(), calls_before + 2);
  EXPECT_EQ(calls[calls_before], 39u);
  EXPECT_EQ(calls[calls_before + 1], 37u);
}

TEST_F(SystemProxy, ClearDeletesTheServerSwitchesItOffAndKeepsTheBypassList) {
  ASSERT_TRUE(proxy::set_system_proxy("10.1.2.3", 8080));
  ASSERT_TRUE(proxy::clear_system_proxy());
  EXPECT_FALSE(stored(L"ProxyServer"));
  ASSERT_TRUE(stored(L"ProxyEnable"));
  EXPECT_EQ(stored(L"ProxyEnable")->number, 0u);
  ASSERT_TRUE(stored(L"ProxyOverride"));
  EXPECT_EQ(stored(L"ProxyOverride")->text, std::wstring(L"localhost;127.0.0.1;10.*;172.*;192.*") + L'\0');
}

TEST_F(SystemProxy, ClearingTwiceFailsWithTheSystemsNotFoundTextAndLeavesEnableAlone) {
  ASSERT_TRUE(proxy::set_system_proxy("127.0.0.1", 10080));
  ASSERT_TRUE(proxy::clear_system_proxy());
  const size_t calls_before = platform::recorded_internet_options_for_test().size();
  // Another program switches the proxy on without a server: clearing stops at the deletion.
  write_dword(L"ProxyEnable", 1);

  const auto second = proxy::clear_system_proxy();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Failed to delete ProxyServer value: " + not_found_text());
  EXPECT_EQ(stored(L"ProxyEnable")->number, 1u);
  EXPECT_EQ(platform::recorded_internet_options_for_test().size(), calls_before) << "no notification after a failure";
}

TEST_F(SystemProxy, TheDownloadReadsTheSameKeyAsItIsAtTheMomentOfTheRequest) {
  EXPECT_FALSE(net::read_system_proxy_settings().enabled);
  ASSERT_TRUE(proxy::set_system_proxy("127.0.0.1", 12345));
  const auto settings = net::read_system_proxy_settings();
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.server, "127.0.0.1:12345");
  EXPECT_EQ(net::proxy_for(settings, "https", "file.korvane.example", 443), "http://127.0.0.1:12345");
  EXPECT_EQ(net::proxy_for(settings, "https", "192.168.1.1", 443), std::nullopt) << "on the bypass list";
  ASSERT_TRUE(proxy::clear_system_proxy());
  EXPECT_FALSE(net::read_system_proxy_settings().enabled);
}

}  // namespace
}  // namespace korvane::testing
