/*
 * Replaces a file's whole content so that the target is never seen half written. The bytes go to a
 * new temporary file in the target's folder and are flushed to disk. The temporary file then takes
 * the target's name through ReplaceFileW, or through MoveFileExW when there is no target yet.
 * TempFile deletes the temporary file on every return before commit.
 */
#include "platform/file_replace.h"

#include "system_error.h"

#include <windows.h>

namespace korvane::platform {
namespace {

// Deletes the temporary file unless it took the target's place.
class TempFile {
 public:
  explicit TempFile(std::wstring path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!committed_) DeleteFileW(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::wstring& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  std::wstring path_;
  bool committed_ = false;
};

OpResult<> write_through(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return op_error(last_error_text());
  OpResult<> result;
  // Stops at the first failed write; a short write just moves on to the bytes left.
  while (result && !bytes.empty()) {
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      bytes.remove_prefix(written);
    } else {
      result = op_error(last_error_text());
    }
  }
  // Flushed before the temporary file takes the target's name, so the name never points at content
  // that is still only in the cache.
  if (result && !FlushFileBuffers(file)) result = op_error(last_error_text());
  // A failure to close is reported only when nothing failed before it, so the first error is the
  // one kept.
  if (!CloseHandle(file) && result) result = op_error(last_error_text());
  return result;
}

}  // namespace

OpResult<> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  // A bare file name puts the temporary file in the working folder, which is where that target
  // lives.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  wchar_t temp_name[MAX_PATH];
  // Given 0 as its number, the call creates an empty file with a unique name, which write_through
  // then opens again and truncates.
  if (GetTempFileNameW(folder.c_str(), L"kvn", 0, temp_name) == 0) return op_error(last_error_text());
  TempFile temp(temp_name);
  if (auto written = write_through(temp.path(), bytes); !written) return written;

  // ReplaceFileW keeps the target's attributes and security; a target that is not there yet (or
  // went meanwhile) is a plain move.
  if (!ReplaceFileW(target.c_str(), temp.path().c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    const DWORD error = GetLastError();
    // Any other error leaves the target as it was, and TempFile deletes the temporary file.
    if (error != ERROR_FILE_NOT_FOUND) return op_error(system_error_text(error));
    if (!MoveFileExW(temp.path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return op_error(last_error_text());
    }
  }
  temp.commit();
  return {};
}

}  // namespace korvane::platform
