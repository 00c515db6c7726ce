// The current user's registry hive, as far as the system-proxy code uses it: open a key, read,
// set or delete a REG_SZ or REG_DWORD value, close the key. Every call returns a
// Win32 status code. Off Windows the hive is a JSON file under the user's data folder, replaced
// whole and atomically on every change, so that a person can read what was written.
#pragma once

#include "platform/win32_error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvane::platform {

inline constexpr uint32_t KEY_WRITE_ACCESS = 0x20006;  // KEY_WRITE
inline constexpr uint32_t KEY_READ_ACCESS = 0x20019;   // KEY_READ

// The current user's key of the system proxy settings (and the rest of WinINet's settings).
inline constexpr std::string_view INTERNET_SETTINGS_SUBKEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct RegSz {
  std::string text;
};
struct RegDword {
  uint32_t value;
};
using RegValue = std::variant<RegSz, RegDword>;

// An open key of HKEY_CURRENT_USER: a handle that reg_close_key releases.
struct RegKeyHandle;
using RegKey = RegKeyHandle*;

Win32Status reg_open_current_user_key(std::string_view subkey, uint32_t access, RegKey& key);
Win32Status reg_set_value(RegKey key, std::string_view name, const RegValue& value);
// STATUS_FILE_NOT_FOUND when the key holds no value of that name.
Win32Status reg_delete_value(RegKey key, std::string_view name);
// STATUS_FILE_NOT_FOUND when the key holds no value of that name.
Win32Status reg_query_value(RegKey key, std::string_view name, RegValue& value);
Win32Status reg_close_key(RegKey key);

// The file of the stand-in that holds the hive; none when the user has no data folder, and on
// Windows, where the hive is the system's.
std::optional<std::filesystem::path> registry_store_path_for_test();

}  // namespace korvane::platform
