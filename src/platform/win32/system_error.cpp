/*
 * Turns Win32 error codes into text, and converts UTF-8 to UTF-16 and back. Each conversion first
 * asks the system for the size of its output, then converts into a string of that size.
 */
#include "system_error.h"

#include <windows.h>

namespace korvane::platform {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // On failure nothing was allocated. For example, code 12345 with no message gives "Unknown error
  // (12345)".
  if (length == 0) return "Unknown error (" + std::to_string(code) + ")";
  std::wstring_view text(buffer, length);
  // Strips the line break and spaces FormatMessageW leaves at the end.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string utf8 = to_utf8(text);
  // Freed only after the conversion, since text points into buffer.
  LocalFree(buffer);
  return utf8;
}

std::string last_error_text() { return system_error_text(GetLastError()); }

std::wstring to_wide(std::string_view utf8) {
  // Empty input returns at once, because the conversion calls reject a length of zero.
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace korvane::platform
