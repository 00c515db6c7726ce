// The ZIP archive reader of the core archive: the central directory read once, and any entry by
// its index as a stream of decompressed bytes checked against its CRC-32. Decompression is
// libarchive's; which entries may be opened is decided from the central directory alone.
#pragma once

#include "op_result.h"
#include "platform/file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane::platform {

struct ZipEntryInfo {
  std::string name;  // stored name as UTF-8 (see decode_zip_name)
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;  // from the start of the file
};

class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  // Up to buffer.size() decompressed bytes, 0 at the end of the entry. At its end the CRC-32 of
  // all bytes handed out is checked; a mismatch is an error only after every byte was handed out.
  OpResult<size_t> read(std::span<char> buffer);

 private:
  friend class ZipArchive;
  struct State;
  explicit ZipEntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ZipArchive {
 public:
  // Opens the file (failure: the system's error text) and reads its central directory (failure:
  // the reader's error text). The file stays open until the archive and its entry streams are
  // dropped, so it may be deleted meanwhile.
  static OpResult<ZipArchive> open(const std::filesystem::path& path);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  size_t size() const { return entries_.size(); }
  const ZipEntryInfo& info(size_t index) const { return entries_.at(index); }

  // Entry `index` without a password: an encrypted entry is refused as needing one; methods
  // other than stored (0), deflate (8), bzip2 (12) and Zstandard (93) are refused as unsupported.
  OpResult<ZipEntryStream> open_entry(size_t index) const;

 private:
  ZipArchive(std::shared_ptr<const File> file, std::vector<ZipEntryInfo> entries)
      : file_(std::move(file)), entries_(std::move(entries)) {}
  std::shared_ptr<const File> file_;
  std::vector<ZipEntryInfo> entries_;
};

}  // namespace korvane::platform
