// Small helpers of the Windows tests: UTF-8 and UTF-16, the system's own error text, and a folder
// of the test's own; and the run of a task on the shared runtime that every test shares.
#pragma once

#include "run_task.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace korvane::testing {

inline std::string utf8(std::wstring_view wide) {
  std::string text(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                           nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                      static_cast<int>(text.size()), nullptr, nullptr);
  return text;
}

// A new empty folder under the system's temporary folder, removed with what it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    for (unsigned n = GetCurrentProcessId() * 1000;; ++n) {
      path_ = std::filesystem::path(base) / (L"korvane-" + std::to_wstring(n));
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    }
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvane::testing
