// An exclusive lock on a file, seen by every process that opens the file: held while its FileLock
// lives, and let go by the system when the process ends, however it ends. Processes started
// meanwhile do not inherit it.
#pragma once

#include "op_result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace korvane::platform {

class FileLock {
 public:
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

  // Waits as long as another process holds the lock. The file is created when missing.
  static OpResult<FileLock> acquire(const std::filesystem::path& path);
  // None while another holder has the lock.
  static OpResult<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

  // Replaces the file's content, for those who find the lock taken to read.
  OpResult<> write(std::string_view text);

 private:
  struct Held;
  explicit FileLock(std::unique_ptr<Held> held);

  std::unique_ptr<Held> held_;
};

}  // namespace korvane::platform
