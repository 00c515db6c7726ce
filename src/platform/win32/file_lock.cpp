#include "platform/file_lock.h"

#include "system_error.h"

#include <windows.h>

namespace korvane::platform {
namespace {

// Windows locks byte ranges for reading too, so the lock sits on one byte far past any content:
// those who find the lock taken can still read the file.
constexpr DWORD LOCKED_BYTE_HIGH = 0x7fffffff;

struct Opened {
  HANDLE handle;
  bool busy;
};

OpResult<Opened> open_locked(const std::filesystem::path& path, bool wait) {
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return op_error(path.string() + ": " + last_error_text());
  OVERLAPPED at{};
  at.OffsetHigh = LOCKED_BYTE_HIGH;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at)) {
    return Opened{handle, false};
  }
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Opened{nullptr, true};
  return op_error(path.string() + ": " + system_error_text(error));
}

}  // namespace

// The lock belongs to the open handle and ends when it closes, or when the process ends.
struct FileLock::Held {
  explicit Held(HANDLE handle) : handle(handle) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { CloseHandle(handle); }
  const HANDLE handle;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

OpResult<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  auto opened = open_locked(path, true);
  if (!opened) return op_error(opened.error());
  return FileLock(std::make_unique<Held>(opened->handle));
}

OpResult<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  auto opened = open_locked(path, false);
  if (!opened) return op_error(opened.error());
  if (opened->busy) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::make_unique<Held>(opened->handle)));
}

OpResult<> FileLock::write(std::string_view text) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(held_->handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(held_->handle)) {
    return op_error(last_error_text());
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(held_->handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return op_error(last_error_text());
    }
    text.remove_prefix(written);
  }
  return {};
}

}  // namespace korvane::platform
