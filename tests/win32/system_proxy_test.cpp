// The system proxy in the current user's registry of the Wine prefix, read back with the
// system's own RegQueryValueExW, not through the code under test.
#include "net/system_proxy.h"

#include "platform/internet_options.h"
#include "proxy/system_win.h"
#include "wine_support.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <cstring>
#include <optional>
#include <variant>
#include <vector>

namespace korvane::testing {
namespace {

// Read under HKEY_CURRENT_USER, the same key the code under test writes.
constexpr const wchar_t* INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The type tells which member holds the value: number for REG_DWORD, text for everything else.
struct Stored {
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

// The value as the registry holds it; none when it is not there.
std::optional<Stored> stored(const wchar_t* name) {
  // Gives none when the key cannot be opened or the value is missing. It also gives none when the
  // value is larger than the 1024-byte buffer.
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
    // The text keeps every stored character, the terminating nul among them, which is why the
    // tests compare with a trailing L'\0'.
    value.text.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  }
  return value;
}

void write_dword(const wchar_t* name, DWORD number) {
  HKEY key = nullptr;
  // A failed ASSERT only returns from this helper; the result of the write itself is not checked.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);
}

void remove_value(const wchar_t* name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  // The deletion's result is ignored, so SetUp and TearDown can run when no ProxyServer value
  // exists.
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

// FormatMessageW's own text for ERROR_FILE_NOT_FOUND, whatever the system's language.
std::string not_found_text() {
  wchar_t text[512];
  // Language 0 lets the system choose. The trailing line end and blank that the message text ends
  // with are trimmed.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                ERROR_FILE_NOT_FOUND, 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) --length;
  return utf8(std::wstring_view(text, length));
}

// Points this program's import of `function` from `dll` at `target`; the former target, or none
// when the program imports no such function from there.
void* replace_import(const char* dll, const char* function, void* target) {
  // Walks the import directory of the program's own executable, so only calls made from it through
  // its import table are redirected. Imports by ordinal are skipped, and only the first matching
  // slot is changed.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    if (_stricmp(reinterpret_cast<const char*>(base + module->Name), dll) != 0) continue;
    // The name table and the address table run side by side, so entry n of names describes slot n
    // of slots.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
      DWORD protection = 0;
      // The slot is made writable only for the store, and its former protection is put back after.
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
      void* former = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(target);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
      return former;
    }
  }
  return nullptr;
}

// The calls of WinINet's InternetSetOptionA, each passed on to it.
struct OptionCall {
  void* internet;
  DWORD option;
  void* buffer;
  DWORD length;
  // The defaulted == compares all four members, so the handle and the buffer pointer must match as
  // well.
  bool operator==(const OptionCall&) const = default;
};
// Filled by recorded_set_option; SET_OPTION holds the real function it passes each call on to.
std::vector<OptionCall> OPTION_CALLS;
BOOL(WINAPI* SET_OPTION)(HINTERNET, DWORD, LPVOID, DWORD) = nullptr;

BOOL WINAPI recorded_set_option(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length) {
  OPTION_CALLS.push_back({internet, option, buffer, length});
  return SET_OPTION(internet, option, buffer, length);
}

class SystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with no server and the proxy off. TearDown removes the server but leaves
    // ProxyEnable and ProxyOverride as the test left them.
    remove_value(L"ProxyServer");
    write_dword(L"ProxyEnable", 0);
  }
  void TearDown() override { remove_value(L"ProxyServer"); }
};

TEST_F(SystemProxy, SetWritesServerEnableAndBypassAsTextAndNumberWithItsNul) {
  // Only calls after this count are checked, so calls from earlier tests do not matter.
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
  // 39 and 37 are the values of INTERNET_OPTION_SETTINGS_CHANGED and INTERNET_OPTION_REFRESH, in
  // that order.
  EXPECT_EQ(calls[calls_before], 39u);
  EXPECT_EQ(calls[calls_before + 1], 37u);
}

// The notification is WinINet's ANSI function, with no handle and no buffer: options 39, then 37.
TEST_F(SystemProxy, SetAndClearEachTellTheSystemThroughInternetSetOptionA) {
  // The import is redirected before the two calls and put back before any check. A failed
  // expectation therefore cannot leave the redirect in place.
  SET_OPTION = reinterpret_cast<decltype(SET_OPTION)>(
      replace_import("wininet.dll", "InternetSetOptionA", reinterpret_cast<void*>(&recorded_set_option)));
  ASSERT_NE(SET_OPTION, nullptr) << "the program calls no InternetSetOptionA";
  const bool set = static_cast<bool>(proxy::set_system_proxy("127.0.0.1", 12345));
  const bool cleared = static_cast<bool>(proxy::clear_system_proxy());
  replace_import("wininet.dll", "InternetSetOptionA", reinterpret_cast<void*>(SET_OPTION));
  EXPECT_TRUE(set);
  EXPECT_TRUE(cleared);
  const OptionCall changed{nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0};
  const OptionCall refresh{nullptr, INTERNET_OPTION_REFRESH, nullptr, 0};
  // Set and clear each send "settings changed" then "refresh", so four calls in that order.
  EXPECT_EQ(OPTION_CALLS, (std::vector<OptionCall>{changed, refresh, changed, refresh}));
}

TEST_F(SystemProxy, ClearDeletesTheServerSwitchesItOffAndKeepsTheBypassList) {
  ASSERT_TRUE(proxy::set_system_proxy("10.1.2.3", 8080));
  ASSERT_TRUE(proxy::clear_system_proxy());
  EXPECT_FALSE(stored(L"ProxyServer"));
  ASSERT_TRUE(stored(L"ProxyEnable"));
  // ProxyEnable is switched off in place instead of deleted, so it still reads back as a DWORD.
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
  // The count is unchanged, so the failed clear sent neither notification.
  EXPECT_EQ(platform::recorded_internet_options_for_test().size(), calls_before) << "no notification after a failure";
}

TEST_F(SystemProxy, TheDownloadReadsTheSameKeyAsItIsAtTheMomentOfTheRequest) {
  // SetUp left ProxyEnable at 0, so the settings read as disabled.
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
