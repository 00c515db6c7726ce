// Real faults of the file system for one test: a small disk that fills up, a read-only folder, a
// folder hidden by an empty one. They are mounts, made only in the mount namespace that
// isolated.sh gives each test's process, so they vanish with it and nothing else sees them.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::testing {

// Why mounts cannot be made here, or nothing when they can. Only the namespaced run of isolated.sh
// sets KORVANE_OWN_MOUNTS: outside it a mount would change the whole machine.
inline std::optional<std::string> mounts_unavailable() {
  if (std::getenv("KORVANE_OWN_MOUNTS") == nullptr) return "needs a mount namespace of its own (isolated.sh as root)";
  return std::nullopt;
}

inline void mount_or_throw(const char* source, const std::filesystem::path& target, const char* type,
                           unsigned long flags, const char* options) {
  if (::mount(source, target.c_str(), type, flags, options) != 0) {
    throw std::runtime_error("mount on " + target.string() + ": " + std::strerror(errno));
  }
}

// Undoes the mount at `folder` when it goes; a folder in use is let go as soon as it is unused.
class Mount {
 public:
  explicit Mount(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { ::umount2(folder_.c_str(), MNT_DETACH); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// A size-limited tmpfs over `folder` (which it hides), filled on demand by a file of zeros.
class SmallDisk : public Mount {
 public:
  SmallDisk(const std::filesystem::path& folder, size_t bytes) : Mount(folder) {
    std::filesystem::create_directories(folder);
    mount_or_throw("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + std::to_string(bytes)).c_str());
  }

  // Takes every free byte but `spare` (rounded down to whole pages, the unit the disk counts in).
  void fill(size_t spare = 0) {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("filler: " + std::string(std::strerror(errno)));
    const std::vector<char> zeros(65536, '\0');
    off_t size = 0;
    for (;;) {
      const ssize_t written = ::write(fd, zeros.data(), zeros.size());
      if (written <= 0) break;
      size += written;
    }
    const off_t page = ::sysconf(_SC_PAGESIZE);
    const off_t kept = std::max<off_t>(0, size - static_cast<off_t>((spare + page - 1) / page * page));
    const int truncated = ::ftruncate(fd, kept);
    ::close(fd);
    if (truncated != 0) throw std::runtime_error("filler: " + std::string(std::strerror(errno)));
  }
  // Gives the space back.
  void release() { std::filesystem::remove(filler()); }
  std::filesystem::path filler() const { return folder() / ".filler"; }
};

// `folder` itself, read-only from now on, also for root.
class ReadOnlyFolder : public Mount {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : Mount(folder) {
    mount_or_throw(folder.c_str(), folder, nullptr, MS_BIND, nullptr);
    mount_or_throw(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
  }
};

// `folder` as an empty folder, whatever it held: what it held is missing from now on.
class HiddenFolder : public Mount {
 public:
  explicit HiddenFolder(const std::filesystem::path& folder) : Mount(folder) {
    mount_or_throw("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=4096");
  }
};

}  // namespace korvane::testing
