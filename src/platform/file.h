// An open file of the system, read or written at the system's level without a buffer of its own,
// and the test for whether a path's file information can be read.
#pragma once

#include "op_result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace korvane::platform {

// Closed when dropped. Processes started meanwhile do not inherit it. Every error is the system's
// text.
class File {
 public:
  // For reading only. The file may be deleted or renamed while it is open.
  static OpResult<File> open_for_reading(const std::filesystem::path& path);
  // For writing only: created with the usual permissions when missing, emptied when present.
  static OpResult<File> create(const std::filesystem::path& path);

  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  OpResult<uint64_t> size() const;
  // One read of up to buffer.size() bytes from `offset`; 0 at the end of the file.
  OpResult<size_t> read_at(uint64_t offset, std::span<char> buffer) const;
  // One write at the current position of at least one of the bytes; how many were written.
  OpResult<size_t> write_some(std::span<const char> bytes);
  // Closes it now, for the error a close can report; a file dropped open closes without one.
  OpResult<> close();

 private:
  struct Native;
  explicit File(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

// Writes every byte, in as many writes as it takes.
OpResult<> write_all(File& file, std::string_view bytes);

// Whether the system can read the file information of the path: it exists and may be reached.
bool metadata_readable(const std::filesystem::path& path);

}  // namespace korvane::platform
