#include "platform/file_lock.h"

#include "system_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvane::platform {
namespace {

constexpr int BUSY = -1;

// A descriptor of the file holding its lock, or BUSY when `wait` is false and another holder has
// it. Close-on-exec, so that a process started later (the proxy core outlives us) keeps no lock.
OpResult<int> open_locked(const std::filesystem::path& path, bool wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return op_error(path.string() + ": " + system_error_text(errno));
  for (;;) {
    if (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return fd;
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) return BUSY;
    return op_error(path.string() + ": " + system_error_text(error));
  }
}

}  // namespace

// The lock belongs to the open file, so it lasts exactly as long as this descriptor.
struct FileLock::Held {
  explicit Held(int fd) : fd(fd) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::close(fd); }
  const int fd;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

OpResult<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  auto fd = open_locked(path, true);
  if (!fd) return op_error(fd.error());
  return FileLock(std::make_unique<Held>(*fd));
}

OpResult<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  auto fd = open_locked(path, false);
  if (!fd) return op_error(fd.error());
  if (*fd == BUSY) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::make_unique<Held>(*fd)));
}

OpResult<> FileLock::write(std::string_view text) {
  if (::ftruncate(held_->fd, 0) != 0) return op_error(system_error_text(errno));
  for (off_t at = 0; !text.empty();) {
    const ssize_t written = ::pwrite(held_->fd, text.data(), text.size(), at);
    if (written < 0) {
      if (errno == EINTR) continue;
      return op_error(system_error_text(errno));
    }
    at += written;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace korvane::platform
