/*
 * Reads a Zip archive from a File. Opening it finds the end-of-directory record in the file's tail
 * and follows a ZIP64 locator when one sits right before it. It then parses every central
 * directory entry into a ZipEntryInfo, with the local header offset already shifted past any bytes
 * before the archive proper. Opening an entry reads its local header, rewrites it when its sizes
 * are left to a trailing descriptor, and feeds it and then the following file bytes to a
 * libarchive reader. ZipEntryStream::read keeps a running CRC-32 and checks it at the end.
 */
#include "platform/zip_archive.h"

#include "platform/zip_names.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace korvane::platform {
namespace {

constexpr uint32_t END_OF_DIRECTORY = 0x06054b50;
constexpr uint32_t ZIP64_END_LOCATOR = 0x07064b50;
constexpr uint32_t ZIP64_END_OF_DIRECTORY = 0x06064b50;
constexpr uint32_t DIRECTORY_ENTRY = 0x02014b50;
constexpr uint32_t LOCAL_HEADER = 0x04034b50;
constexpr uint16_t ZIP64_EXTRA = 0x0001;
constexpr size_t END_OF_DIRECTORY_SIZE = 22;
constexpr size_t DIRECTORY_ENTRY_SIZE = 46;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr uint16_t ENCRYPTED_FLAG = 1 << 0;
constexpr uint16_t SIZES_AFTER_DATA_FLAG = 1 << 3;
constexpr uint16_t UTF8_NAME_FLAG = 1 << 11;
// The compression methods open_entry accepts. Any other method fails, with its number in the
// message, before libarchive is set up.
constexpr std::array<uint16_t, 4> SUPPORTED_METHODS = {0, 8, 12, 93};

// Gives every format failure the same prefix, as an unexpected value that any OpResult function
// can return.
std::unexpected<std::string> invalid(std::string_view what) {
  return op_error("invalid Zip archive: " + std::string(what));
}

// Little-endian fields of a byte range; reads outside it fail instead of running over.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  // Written as a subtraction so that at + length cannot overflow. Example: with 10 bytes, at 8 and
  // length 4 fail because 4 > 2.
  bool has(size_t at, size_t length) const { return at <= bytes_.size() && length <= bytes_.size() - at; }
  uint64_t number(size_t at, size_t width) const {
    uint64_t value = 0;
    // Builds the value from the highest byte down, so bytes 0x34 0x12 at width 2 give 0x1234. This
    // call does no bounds check: every caller first checks with has, or reads a fixed-size buffer
    // within its length.
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes_[at + i]);
    return value;
  }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(number(at, 2)); }
  uint32_t u32(size_t at) const { return static_cast<uint32_t>(number(at, 4)); }
  uint64_t u64(size_t at) const { return number(at, 8); }
  std::string_view slice(size_t at, size_t length) const { return bytes_.substr(at, length); }

 private:
  std::string_view bytes_;
};

// Loops because File::read_at may return fewer bytes than asked. A read of zero before length is
// reached means the file ended early, and that is a format error, not a short result. A length of
// 0 returns an empty string without reading.
OpResult<std::string> read_at(const File& file, uint64_t offset, uint64_t length) {
  std::string bytes(length, '\0');
  size_t done = 0;
  while (done < length) {
    auto got = file.read_at(offset + done, std::span(bytes).subspan(done));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return invalid("unexpected end of file");
    done += *got;
  }
  return bytes;
}

// count, size and offset are as stored. end is the position of the record that was used, since the
// directory ends right before it.
struct Directory {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;  // as stored: relative to the start of the archive proper
  uint64_t end = 0;     // file position where the directory ends
};

// The end-of-directory record (and its ZIP64 form where the counts do not fit).
OpResult<Directory> find_directory(const File& file, uint64_t file_size) {
  // The record is 22 bytes plus up to 0xFFFF bytes counted by its 16-bit field at offset 20, so it
  // starts within the file's last 22 + 65535 bytes. A smaller file is read whole.
  const uint64_t tail_size = std::min<uint64_t>(file_size, END_OF_DIRECTORY_SIZE + 0xFFFF);
  auto tail = read_at(file, file_size - tail_size, tail_size);
  if (!tail) return std::unexpected(tail.error());
  const Fields fields(*tail);
  std::optional<size_t> record;
  // Scans backwards from the last start that leaves 22 bytes, and takes the first signature whose
  // trailing length still ends inside the tail. A 22-byte tail checks only position 0, and a
  // shorter tail checks nothing.
  for (size_t at = tail->size() >= END_OF_DIRECTORY_SIZE ? tail->size() - END_OF_DIRECTORY_SIZE + 1 : 0; at-- > 0;) {
    if (fields.u32(at) == END_OF_DIRECTORY && at + END_OF_DIRECTORY_SIZE + fields.u16(at + 20) <= tail->size()) {
      record = at;
      break;
    }
  }
  if (!record) return invalid("could not find the end of the central directory");
  const uint64_t record_position = file_size - tail_size + *record;
  // The fields at offsets 10, 12 and 16 hold the count, size and offset.
  Directory directory{fields.u16(*record + 10), fields.u32(*record + 12), fields.u32(*record + 16), record_position};
  // A ZIP64 locator right before the record makes the ZIP64 record the one that counts (also
  // when the plain fields are not all ones: it then also marks where the directory ends).
  if (record_position < 20) return directory;
  auto locator = read_at(file, record_position - 20, 20);
  if (!locator) return std::unexpected(locator.error());
  const Fields locator_fields(*locator);
  if (locator_fields.u32(0) != ZIP64_END_LOCATOR) return directory;
  // The record's stored position counts from the start of the archive proper; a stub before
  // it moves the record, which then sits right before the locator.
  const uint64_t locator_position = record_position - 20;
  // Two places are tried for the ZIP64 record: first its stored position, then the 56 bytes right
  // before the locator, which is where a stub would have moved it. The first that lies wholly
  // before the locator and starts with the signature is used, and its own position becomes end.
  for (const uint64_t zip64_position :
       {locator_fields.u64(8), locator_position - std::min<uint64_t>(locator_position, 56)}) {
    if (zip64_position > locator_position || locator_position - zip64_position < 56) continue;
    auto zip64 = read_at(file, zip64_position, 56);
    if (!zip64) return std::unexpected(zip64.error());
    const Fields zip64_fields(*zip64);
    if (zip64_fields.u32(0) != ZIP64_END_OF_DIRECTORY) continue;
    // The ZIP64 record holds the count, size and offset at 32, 40 and 48.
    return Directory{zip64_fields.u64(32), zip64_fields.u64(40), zip64_fields.u64(48), zip64_position};
  }
  // A locator with neither place holding a valid record fails, rather than falling back to the
  // plain record.
  return invalid("bad ZIP64 end of central directory");
}

// Sizes and offset too large for their 32-bit fields sit in the ZIP64 extra field, in this order.
void apply_zip64_extra(std::string_view extra, ZipEntryInfo& info) {
  const Fields fields(extra);
  for (size_t at = 0; fields.has(at, 4);) {
    const uint16_t id = fields.u16(at);
    const uint16_t length = fields.u16(at + 2);
    if (!fields.has(at + 4, length)) return;
    if (id == ZIP64_EXTRA) {
      size_t field = at + 4;
      const size_t end = field + length;
      for (uint64_t* value : {&info.uncompressed_size, &info.compressed_size, &info.local_header_offset}) {
        if (*value != 0xFFFFFFFF) continue;
        if (field + 8 > end) return;
        *value = fields.u64(field);
        field += 8;
      }
      return;
    }
    at += 4 + length;
  }
}

OpResult<std::vector<ZipEntryInfo>> read_directory(const File& file) {
  const auto file_size = file.size();
  if (!file_size) return std::unexpected(file_size.error());
  auto directory = find_directory(file, *file_size);
  if (!directory) return std::unexpected(directory.error());
  // Bytes before the archive proper (a self-extracting stub) shift every stored offset.
  if (directory->size > directory->end || directory->offset > directory->end - directory->size) {
    return invalid("central directory out of place");
  }
  // Example: the directory ends at 1000 with size 100 and stored offset 400, so shift = 1000 - 100
  // - 400 = 500, the length of the stub.
  const uint64_t shift = directory->end - directory->size - directory->offset;
  // Each entry takes at least 46 bytes, so size 400 allows at most 8 entries, and a count of 10
  // fails. This also bounds the reserve below.
  if (directory->count > directory->size / DIRECTORY_ENTRY_SIZE)
    return invalid("entry count larger than the directory");
  auto bytes = read_at(file, directory->end - directory->size, directory->size);
  if (!bytes) return std::unexpected(bytes.error());

  const Fields fields(*bytes);
  std::vector<ZipEntryInfo> entries;
  entries.reserve(directory->count);
  size_t at = 0;
  for (uint64_t index = 0; index < directory->count; ++index) {
    // Each entry is checked against the bytes left before any field is read from it.
    if (!fields.has(at, DIRECTORY_ENTRY_SIZE) || fields.u32(at) != DIRECTORY_ENTRY) {
      return invalid("bad central directory entry");
    }
    const size_t name_length = fields.u16(at + 28);
    const size_t extra_length = fields.u16(at + 30);
    const size_t comment_length = fields.u16(at + 32);
    if (!fields.has(at + DIRECTORY_ENTRY_SIZE, name_length + extra_length + comment_length)) {
      return invalid("bad central directory entry");
    }
    ZipEntryInfo info;
    info.flags = fields.u16(at + 8);
    info.method = fields.u16(at + 10);
    info.crc32 = fields.u32(at + 16);
    info.compressed_size = fields.u32(at + 20);
    info.uncompressed_size = fields.u32(at + 24);
    info.local_header_offset = fields.u32(at + 42);
    // Whether the UTF-8 name flag is set is passed on to decode_zip_name with the raw name bytes.
    info.name =
        decode_zip_name(fields.slice(at + DIRECTORY_ENTRY_SIZE, name_length), (info.flags & UTF8_NAME_FLAG) != 0);
    // Applied before the shift, so the shift is also added to an offset taken from the ZIP64
    // field.
    apply_zip64_extra(fields.slice(at + DIRECTORY_ENTRY_SIZE + name_length, extra_length), info);
    info.local_header_offset += shift;
    entries.push_back(std::move(info));
    // Entries are packed, each followed directly by its name, extra field and comment.
    at += DIRECTORY_ENTRY_SIZE + name_length + extra_length + comment_length;
  }
  return entries;
}

uint32_t crc32_update(uint32_t crc, std::span<const char> bytes) {
  // zlib's size_t form, so a span of any length goes in one call.
  return static_cast<uint32_t>(::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace

// libarchive reads one entry as a stream that begins at its local header. Where that header
// leaves its sizes to a trailing descriptor, the stream shows it with the directory's sizes
// instead, so that the reader never has to guess where the data ends.
struct ZipEntryStream::State {
  std::shared_ptr<const File> file;  // shared, so that the stream outlives a move of its archive
  uint64_t position = 0;             // next file position to hand to libarchive
  std::string header;                // the (possibly amended) local header, handed out first
  // read_callback gives out the whole rest of the header at once, so this is either 0 or the
  // header's size.
  size_t header_sent = 0;
  uint32_t expected_crc = 0;
  // The running CRC starts at 0, zlib's initial value, and is fed by read.
  uint32_t crc = 0;
  // Set at the end, so that later reads return 0 without touching the reader again.
  bool finished = false;
  // Owned here and freed by the destructor.
  struct archive* reader = nullptr;
  // Reused on every callback, so each block handed to libarchive is overwritten by the next read.
  std::array<char, 65536> buffer{};

  ~State() {
    if (reader != nullptr) archive_read_free(reader);
  }

  // The first call hands out the header; later calls read the file from position, which starts
  // right after the fixed header, so the name and extra field come from the file. A read of zero
  // at the end of the file is passed on as the end of input.
  static la_ssize_t read_callback(struct archive* reader, void* self, const void** data) {
    auto& state = *static_cast<State*>(self);
    if (state.header_sent < state.header.size()) {
      *data = state.header.data() + state.header_sent;
      const size_t length = state.header.size() - state.header_sent;
      state.header_sent = state.header.size();
      return static_cast<la_ssize_t>(length);
    }
    const auto got = state.file->read_at(state.position, state.buffer);
    if (!got) {
      // libarchive sees EIO with File's error text, and read then reports that text.
      archive_set_error(reader, EIO, "%s", got.error().c_str());
      return -1;
    }
    state.position += *got;
    *data = state.buffer.data();
    return static_cast<la_ssize_t>(*got);
  }
};

ZipEntryStream::ZipEntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

// Decoded bytes go into the CRC as they are handed out. When libarchive reports the end, the sum
// is compared once with the directory's CRC. An empty entry does this on its first read, and a
// caller that stops early gets no check at all.
OpResult<size_t> ZipEntryStream::read(std::span<char> buffer) {
  if (state_->finished) return 0;
  const la_ssize_t got = archive_read_data(state_->reader, buffer.data(), buffer.size());
  // libarchive's own message is used where there is one, and the fixed text otherwise.
  if (got < 0)
    return op_error(archive_error_string(state_->reader) ? archive_error_string(state_->reader) : "read error");
  if (got > 0) {
    state_->crc = crc32_update(state_->crc, buffer.first(static_cast<size_t>(got)));
    return static_cast<size_t>(got);
  }
  state_->finished = true;
  if (state_->crc != state_->expected_crc) return op_error("Invalid checksum");
  return 0;
}

OpResult<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  auto entries = read_directory(*file);
  if (!entries) return std::unexpected(entries.error());
  // The File moves into a shared_ptr that every entry stream opened later shares.
  return ZipArchive(std::make_shared<const File>(std::move(*file)), std::move(*entries));
}

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

OpResult<ZipEntryStream> ZipArchive::open_entry(size_t index) const {
  // at throws std::out_of_range for an index past the entries.
  const ZipEntryInfo& info = entries_.at(index);
  if (info.flags & ENCRYPTED_FLAG) return op_error("Passphrase required for this entry");
  if (std::find(SUPPORTED_METHODS.begin(), SUPPORTED_METHODS.end(), info.method) == SUPPORTED_METHODS.end()) {
    return op_error("Unsupported ZIP compression method (" + std::to_string(info.method) + ")");
  }

  auto state = std::make_unique<ZipEntryStream::State>();
  state->file = file_;
  state->expected_crc = info.crc32;
  // The offset already includes the shift, so the header is read at its place in this file.
  auto header = read_at(*file_, info.local_header_offset, LOCAL_HEADER_SIZE);
  if (!header) return std::unexpected(header.error());
  if (Fields(*header).u32(0) != LOCAL_HEADER) return invalid("bad local file header");
  const uint16_t local_flags = Fields(*header).u16(6);
  // Only when both sizes fit their 32-bit fields; otherwise the header is handed out unchanged.
  if ((local_flags & SIZES_AFTER_DATA_FLAG) && info.compressed_size < 0xFFFFFFFF &&
      info.uncompressed_size < 0xFFFFFFFF) {
    const auto put = [&](size_t at, uint64_t value, size_t width) {
      // Writes value in little-endian order; put(18, 0x1234, 4) writes 34 12 00 00.
      for (size_t i = 0; i < width; ++i) (*header)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // Clears the trailing-sizes flag, then writes the CRC at 14 and the sizes at 18 and 22, so
    // libarchive reads the sizes from the header.
    put(6, local_flags & ~SIZES_AFTER_DATA_FLAG, 2);
    put(14, info.crc32, 4);
    put(18, info.compressed_size, 4);
    put(22, info.uncompressed_size, 4);
  }
  state->header = std::move(*header);
  state->position = info.local_header_offset + LOCAL_HEADER_SIZE;

  state->reader = archive_read_new();
  struct archive* reader = state->reader;
  // The streamable form reads forward from a local header, which suits a stream that holds only
  // this entry's bytes.
  archive_read_support_format_zip_streamable(reader);
  // The CRC is checked here instead, after the bytes were handed out.
  archive_read_set_options(reader, "zip:ignorecrc32");
  archive_read_set_read_callback(reader, &ZipEntryStream::State::read_callback);
  // A raw pointer to State stays valid after the stream is moved, since State stays at one place
  // on the heap inside its unique_ptr.
  archive_read_set_callback_data(reader, state.get());
  struct archive_entry* entry = nullptr;
  // Warnings from the header read are accepted; anything worse fails. On failure, state is
  // destroyed, which frees the reader.
  if (archive_read_open1(reader) != ARCHIVE_OK || archive_read_next_header(reader, &entry) < ARCHIVE_WARN) {
    const char* error = archive_error_string(reader);
    return op_error(error != nullptr ? error : "cannot read the entry's header");
  }
  return ZipEntryStream(std::move(state));
}

}  // namespace korvane::platform
