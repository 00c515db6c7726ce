/*
 * Wraps a Win32 file handle in File. open_for_reading and create each open a handle through
 * open_file and give it to a heap-held Native, which closes it when destroyed. Reads take an
 * explicit offset, while writes go on at the handle's current position. Each call caps its count
 * at the largest DWORD, so it may do less than asked and the caller loops.
 */
#include "platform/file.h"

#include "system_error.h"

#include <windows.h>

#include <utility>

namespace korvane::platform {

struct File::Native {
  explicit Native(HANDLE handle) : handle(handle) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    // close leaves INVALID_HANDLE_VALUE here, so the destructor closes a handle only if close has
    // not already done so.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

namespace {

// Not inheritable: the default security attributes.
OpResult<HANDLE> open_file(const std::filesystem::path& path, DWORD access, DWORD sharing, DWORD disposition) {
  HANDLE handle = CreateFileW(path.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return op_error(last_error_text());
  return handle;
}

}  // namespace

File::File(std::unique_ptr<Native> native) : native_(std::move(native)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

OpResult<File> File::open_for_reading(const std::filesystem::path& path) {
  // While it is open for reading, other handles may still write, rename or delete the file.
  auto handle = open_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!handle) return std::unexpected(handle.error());
  return File(std::make_unique<Native>(*handle));
}

OpResult<File> File::create(const std::filesystem::path& path) {
  // Truncates an existing file or makes a new one. Others may read or delete it meanwhile, but not
  // open it for writing.
  auto handle = open_file(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS);
  if (!handle) return std::unexpected(handle.error());
  return File(std::make_unique<Native>(*handle));
}

OpResult<uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native_->handle, &size)) return op_error(last_error_text());
  return static_cast<uint64_t>(size.QuadPart);
}

OpResult<size_t> File::read_at(uint64_t offset, std::span<char> buffer) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // A span larger than the largest DWORD is read only in part, and the caller reads the rest.
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(buffer.size(), MAXDWORD));
  if (!ReadFile(native_->handle, buffer.data(), wanted, &got, &at)) {
    // An offset at or past the end fails with ERROR_HANDLE_EOF, which is reported as a read of
    // zero bytes.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return op_error(last_error_text());
  }
  return got;
}

OpResult<size_t> File::write_some(std::span<const char> bytes) {
  DWORD written = 0;
  // Writes at most the largest DWORD, and the count written may be short, so the caller writes the
  // rest.
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes.size(), MAXDWORD));
  if (!WriteFile(native_->handle, bytes.data(), wanted, &written, nullptr)) return op_error(last_error_text());
  return written;
}

OpResult<> File::close() {
  // close reports CloseHandle's failure, and the destructor afterwards finds INVALID_HANDLE_VALUE
  // and does nothing.
  const HANDLE handle = std::exchange(native_->handle, INVALID_HANDLE_VALUE);
  if (!CloseHandle(handle)) return op_error(last_error_text());
  return {};
}

}  // namespace korvane::platform
