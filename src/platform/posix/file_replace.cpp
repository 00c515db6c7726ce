#include "platform/file_replace.h"

#include "system_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvane::platform {
namespace {

// Closes the descriptor and removes the temporary file unless the rename took it over.
class TempFile {
 public:
  explicit TempFile(std::string pattern) : path_(std::move(pattern)) { fd_ = ::mkostemp(path_.data(), O_CLOEXEC); }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

OpResult<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return op_error(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

OpResult<> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  TempFile temp((folder / ("." + target.filename().string() + ".XXXXXX")).string());
  if (temp.fd() < 0) return op_error(system_error_text(errno));

  // Keep the permissions of the file being replaced; a new file gets the usual 0666 less umask.
  struct stat old_status{};
  if (::stat(target.c_str(), &old_status) == 0) {
    ::fchmod(temp.fd(), old_status.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temp.fd(), 0666 & ~mask);
  }

  if (auto written = write_all(temp.fd(), bytes); !written) return written;
  if (::fsync(temp.fd()) != 0) return op_error(system_error_text(errno));
  if (temp.close() != 0) return op_error(system_error_text(errno));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return op_error(system_error_text(errno));
  temp.commit();

  // Make the rename itself durable; the new file is in place whatever this gives.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

}  // namespace korvane::platform
