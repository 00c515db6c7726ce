// ZIP archives assembled byte by byte, so that tests can build every odd case the reader meets.
#pragma once

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::testing {

// One entry of the archive; the same spec fills both its local header and its central directory
// record.
struct ZipSpec {
  std::string name{};  // stored bytes of the name
  std::string data{};  // the entry's bytes before compression
  // ZIP method number. compress_for_zip encodes data for 8, 12 and 93; any other value stores the
  // data unchanged under that number.
  uint16_t method = 0;
  // Written as given, except that build_zip ORs in 0x0008 when descriptor is set.
  uint16_t flags = 0;
  std::optional<uint32_t> crc{};  // a wrong CRC to store instead of the right one
  bool descriptor = false;        // sizes and CRC after the data (flag 3) instead of in the header
};

struct ZipLayout {
  std::string prefix{};  // bytes before the archive, as a self-extracting stub has
  bool zip64 = false;    // directory fields in their ZIP64 form
};

// Encodes data for the given method in one call each: deflate as a raw stream (negative window
// bits give no zlib header or trailer), bzip2 at block size 9, and zstd at level 3. Each output
// buffer is first sized to the library's worst case, so a single call finishes, and is then cut to
// the bytes written. A failing call throws runtime_error.
inline std::string compress_for_zip(const std::string& data, uint16_t method) {
  std::string out;
  if (method == 8) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&stream, data.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
  } else if (method == 12) {
    // This is bzip2's worst case of one percent plus 600 bytes. length goes in as the room
    // available and comes back as the bytes used.
    auto length = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    out.resize(length);
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
      throw std::runtime_error("bzip2");
    }
    out.resize(length);
  } else if (method == 93) {
    out.resize(ZSTD_compressBound(data.size()));
    const size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(length)) throw std::runtime_error("zstd");
    out.resize(length);
  } else {
    out = data;  // stored, or bytes no decoder is asked to read
  }
  return out;
}

// Appends the low width bytes of value, least significant first, and drops higher bytes: put_le(s,
// 0x12345, 2) appends 0x45 0x23.
inline void put_le(std::string& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes each entry's local header, data and optional descriptor to body, and its central
// directory record to directory, then joins prefix, body, directory and the end records. Every
// offset, whether of an entry or of the directory, counts from the first local header, not from
// the start of the prefix.
inline std::string build_zip(const std::vector<ZipSpec>& entries, const ZipLayout& layout = {}) {
  std::string body;
  std::string directory;
  for (const auto& entry : entries) {
    const std::string packed = compress_for_zip(entry.data, entry.method);
    // value_or receives its argument already computed, so the real CRC of the uncompressed data is
    // worked out even when a stored CRC is given.
    const uint32_t crc = entry.crc.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
    const uint16_t flags = entry.flags | (entry.descriptor ? 0x0008 : 0);
    // Offset of this entry's local header within body, taken before its bytes are appended.
    const uint64_t offset = body.size();

    put_le(body, 0x04034b50, 4);
    put_le(body, 20, 2);
    put_le(body, flags, 2);
    put_le(body, entry.method, 2);
    put_le(body, 0, 4);  // time and date
    // With a descriptor, the local header holds zeros for the CRC and both sizes; the real values
    // follow the data.
    put_le(body, entry.descriptor ? 0 : crc, 4);
    put_le(body, entry.descriptor ? 0 : packed.size(), 4);
    put_le(body, entry.descriptor ? 0 : entry.data.size(), 4);
    put_le(body, entry.name.size(), 2);
    // Local extra field length: none, even in ZIP64 mode.
    put_le(body, 0, 2);
    body += entry.name;
    body += packed;
    if (entry.descriptor) {
      put_le(body, 0x08074b50, 4);
      put_le(body, crc, 4);
      put_le(body, packed.size(), 4);
      put_le(body, entry.data.size(), 4);
    }

    // ZIP64 extended information: tag 1, then 24 bytes holding the uncompressed size, the
    // compressed size and the local header offset, in that order. A reader takes these when the
    // directory fields below hold 0xFFFFFFFF.
    std::string extra;
    if (layout.zip64) {
      put_le(extra, 0x0001, 2);
      put_le(extra, 24, 2);
      put_le(extra, entry.data.size(), 8);
      put_le(extra, packed.size(), 8);
      put_le(extra, offset, 8);
    }
    const uint64_t wide = 0xFFFFFFFF;
    put_le(directory, 0x02014b50, 4);
    put_le(directory, 20, 2);
    put_le(directory, 20, 2);
    put_le(directory, flags, 2);
    put_le(directory, entry.method, 2);
    put_le(directory, 0, 4);
    put_le(directory, crc, 4);
    put_le(directory, layout.zip64 ? wide : packed.size(), 4);
    put_le(directory, layout.zip64 ? wide : entry.data.size(), 4);
    put_le(directory, entry.name.size(), 2);
    put_le(directory, extra.size(), 2);
    put_le(directory, 0, 2);  // comment
    put_le(directory, 0, 2);  // disk
    put_le(directory, 0, 2);  // internal attributes
    put_le(directory, 0, 4);  // external attributes
    put_le(directory, layout.zip64 ? wide : offset, 4);
    directory += entry.name;
    directory += extra;
  }

  std::string archive = layout.prefix + body + directory;
  const uint64_t directory_offset = body.size();
  if (layout.zip64) {
    // Start of the ZIP64 end record. Like the other offsets it leaves out the prefix, so it equals
    // the length of body plus directory.
    const uint64_t record = archive.size() - layout.prefix.size();
    put_le(archive, 0x06064b50, 4);
    // Size of the record after this field: 56 bytes in all, minus 12 for the signature and this
    // size.
    put_le(archive, 44, 8);
    put_le(archive, 45, 2);
    put_le(archive, 45, 2);
    put_le(archive, 0, 4);
    put_le(archive, 0, 4);
    put_le(archive, entries.size(), 8);
    put_le(archive, entries.size(), 8);
    put_le(archive, directory.size(), 8);
    put_le(archive, directory_offset, 8);
    // ZIP64 locator: disk 0, the record's offset, and one disk in all.
    put_le(archive, 0x07064b50, 4);
    put_le(archive, 0, 4);
    put_le(archive, record, 8);
    put_le(archive, 1, 4);
  }
  // Classic end record. In ZIP64 mode its counts, size and offset hold all-ones markers, which
  // send a reader to the ZIP64 record.
  put_le(archive, 0x06054b50, 4);
  put_le(archive, 0, 4);
  put_le(archive, layout.zip64 ? 0xFFFF : entries.size(), 2);
  put_le(archive, layout.zip64 ? 0xFFFF : entries.size(), 2);
  put_le(archive, layout.zip64 ? 0xFFFFFFFF : directory.size(), 4);
  put_le(archive, layout.zip64 ? 0xFFFFFFFF : directory_offset, 4);
  // Archive comment length: none.
  put_le(archive, 0, 2);
  return archive;
}

}  // namespace korvane::testing
