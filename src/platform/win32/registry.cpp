/*
 * Implements the registry calls over HKEY_CURRENT_USER. reg_open_current_user_key wraps the opened
 * HKEY in a heap-allocated RegKeyHandle. reg_set_value, reg_delete_value and reg_query_value use
 * that handle, and reg_close_key closes it and deletes it. Names and text arrive as UTF-8 and are
 * converted to UTF-16 for each call, and each of these calls returns the system's status code.
 */
#include "platform/registry.h"

#include "system_error.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace korvane::platform {

struct RegKeyHandle {
  HKEY key;
};

// Always empty here.
std::optional<std::filesystem::path> registry_store_path_for_test() { return std::nullopt; }

Win32Status reg_open_current_user_key(std::string_view subkey, uint32_t access, RegKey& key) {
  HKEY opened = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(subkey).c_str(), 0, access, &opened);
  if (status != ERROR_SUCCESS) return status;
  // Set only on success; on failure, key is left as it was.
  key = new RegKeyHandle{opened};
  return STATUS_OK;
}

Win32Status reg_set_value(RegKey key, std::string_view name, const RegValue& value) {
  const std::wstring value_name = to_wide(name);
  if (const auto* text = std::get_if<RegSz>(&value)) {
    const std::wstring data = to_wide(text->text);
    // The terminating NUL is part of the stored value.
    return RegSetValueExW(key->key, value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  // Any value that is not RegSz is taken as RegDword.
  const DWORD number = std::get<RegDword>(value).value;
  return RegSetValueExW(key->key, value_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                        sizeof(number));
}

Win32Status reg_delete_value(RegKey key, std::string_view name) {
  return RegDeleteValueW(key->key, to_wide(name).c_str());
}

Win32Status reg_query_value(RegKey key, std::string_view name, RegValue& value) {
  const std::wstring value_name = to_wide(name);
  DWORD type = 0;
  std::vector<BYTE> data;
  for (;;) {
    // size starts as the buffer's length, which is 0 on the first call, and the call replaces it
    // with the number of bytes needed or written.
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status =
        RegQueryValueExW(key->key, value_name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    // The first call only asks for the size; the value may also grow between two calls.
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.empty() && size > 0)) {
      data.resize(size);
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    // Trims the buffer to the bytes actually written, which can be fewer than its length if the
    // value shrank between calls.
    data.resize(size);
    break;
  }
  // A REG_DWORD of any other size falls through to ERROR_UNSUPPORTED_TYPE, as does every type not
  // handled below.
  if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, data.data(), sizeof(number));
    value = RegDword{number};
    return STATUS_OK;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Example: 6 bytes are read as 3 characters, and the trailing NUL is trimmed. REG_EXPAND_SZ
    // text is returned unexpanded, and an odd last byte is dropped.
    std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    // Stored with its NUL, or without one by a careless writer.
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    value = RegSz{to_utf8(text)};
    return STATUS_OK;
  }
  return ERROR_UNSUPPORTED_TYPE;
}

Win32Status reg_close_key(RegKey key) {
  const LSTATUS status = RegCloseKey(key->key);
  // The wrapper is freed even when closing fails, so key must not be used again in either case.
  delete key;
  return status;
}

}  // namespace korvane::platform
