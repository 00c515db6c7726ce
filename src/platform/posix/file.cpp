/*
 * Backs File with a POSIX descriptor. Native owns the descriptor and closes it when destroyed
 * unless close has already taken it. Both factories open it close-on-exec. Reads and writes repeat
 * a call that a signal interrupted, and every failure carries the system's error text.
 */
#include "platform/file.h"

#include "system_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvane::platform {

struct File::Native {
  explicit Native(int fd) : fd(fd) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    // A descriptor of -1 marks one that File::close already closed, so it is not closed a second
    // time.
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

namespace {

OpResult<int> open_file(const std::filesystem::path& path, int flags) {
  // The mode 0666 matters only when O_CREAT makes a new file, and the process umask is taken off
  // it.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return op_error(system_error_text(errno));
  return fd;
}

}  // namespace

File::File(std::unique_ptr<Native> native) : native_(std::move(native)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

OpResult<File> File::open_for_reading(const std::filesystem::path& path) {
  auto fd = open_file(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return File(std::make_unique<Native>(*fd));
}

OpResult<File> File::create(const std::filesystem::path& path) {
  // O_TRUNC empties an existing file, so create always starts writing from zero bytes.
  auto fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return std::unexpected(fd.error());
  return File(std::make_unique<Native>(*fd));
}

OpResult<uint64_t> File::size() const {
  struct stat status{};
  if (::fstat(native_->fd, &status) != 0) return op_error(system_error_text(errno));
  return static_cast<uint64_t>(status.st_size);
}

OpResult<size_t> File::read_at(uint64_t offset, std::span<char> buffer) const {
  for (;;) {
    // pread takes its offset explicitly and leaves the descriptor's position alone, so reading
    // never moves where write_some writes; 0 means the offset is at or past the end.
    const ssize_t got = ::pread(native_->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return op_error(system_error_text(errno));
  }
}

OpResult<size_t> File::write_some(std::span<const char> bytes) {
  for (;;) {
    // write may accept fewer bytes than offered; the count is returned and the caller must offer
    // the rest again.
    const ssize_t written = ::write(native_->fd, bytes.data(), bytes.size());
    if (written >= 0) return static_cast<size_t>(written);
    if (errno != EINTR) return op_error(system_error_text(errno));
  }
}

OpResult<> File::close() {
  // The descriptor is marked closed before the close is checked, so even a failing close leaves
  // the destructor nothing to close.
  const int fd = std::exchange(native_->fd, -1);
  if (::close(fd) != 0) return op_error(system_error_text(errno));
  return {};
}

}  // namespace korvane::platform
