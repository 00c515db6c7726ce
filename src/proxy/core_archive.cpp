#include "platform/file.h"
#include "platform/home.h"
#include "platform/zip_archive.h"
#include "platform/zip_names.h"
#include "proxy/config.h"
#include "runtime/console.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace korvane::proxy {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ARCHIVE = "./z.zip";
constexpr size_t WRITER_BUFFER = 8192;
// What is taken from the entry stream at a time; many of the writer's buffers, so few writes.
constexpr size_t COPY_CHUNK = 65536;

// The 8,192-byte buffered writer that an entry's bytes go through on their way to its file.
class BufferedFileWriter {
 public:
  explicit BufferedFileWriter(platform::File file) : file_(std::move(file)) {}
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
  // Closing flushes once more; an error of that flush is ignored.
  ~BufferedFileWriter() { (void)flush(); }

  // Bytes are gathered in the buffer; a chunk at least as large as the buffer goes to the file
  // directly, after what was gathered before it, as a standard buffered writer does.
  OpResult<> write(std::span<const char> bytes) {
    if (bytes.size() > buffer_.size() - used_) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= buffer_.size()) {
      size_t done = 0;
      return write_to_file(bytes, done);
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + used_);
    used_ += bytes.size();
    return {};
  }

  // On a failure the bytes not yet written stay buffered.
  OpResult<> flush() {
    size_t done = 0;
    if (auto written = write_to_file(std::span(buffer_).first(used_), done); !written) {
      std::copy(buffer_.begin() + done, buffer_.begin() + used_, buffer_.begin());
      used_ -= done;
      return written;
    }
    used_ = 0;
    return {};
  }

 private:
  // All of `bytes`; `done` counts what was written, also when a write fails.
  OpResult<> write_to_file(std::span<const char> bytes, size_t& done) {
    while (done < bytes.size()) {
      auto written = file_.write_some(bytes.subspan(done));
      if (!written) return std::unexpected(written.error());
      done += *written;
    }
    return {};
  }

  platform::File file_;
  std::array<char, WRITER_BUFFER> buffer_{};
  size_t used_ = 0;
};

// How one entry ended, for the decision to delete the archive after the last one.
enum class EntryOutcome {
  Skipped,      // nothing written: refused by the reader, or a folder entry that was created
  Unpacked,     // reached its output file, and nothing failed on the writing side
  ReadFailed,   // reached its output file, then the reader failed (CRC, broken data)
  WriteFailed,  // a folder or file could not be created, written or flushed
};

struct CopyFailure {
  std::string text;
  bool writing;  // the writer failed, not the reader
};

// Streams the entry through the writer; the number of bytes copied, or where it failed.
std::expected<uint64_t, CopyFailure> copy_entry(platform::ZipEntryStream& entry, BufferedFileWriter& writer) {
  std::array<char, COPY_CHUNK> chunk{};
  uint64_t copied = 0;
  for (;;) {
    auto got = entry.read(chunk);
    if (!got) return std::unexpected(CopyFailure{got.error(), false});
    if (*got == 0) return copied;
    if (auto written = writer.write(std::span(chunk).first(*got)); !written) {
      return std::unexpected(CopyFailure{written.error(), true});
    }
    copied += *got;
  }
}

// Creates the folder with every missing parent; a failure is printed as `label` folder "失败: " error.
bool create_folder(const fs::path& folder, std::string_view label) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) console::err_line(std::string(label) + utf8::path_text(folder) + " 失败: " + error.message());
  return !error;
}

EntryOutcome unpack_folder(const fs::path& output) {
  console::err_line("检测到目录: " + utf8::path_text(output));
  if (!create_folder(output, "创建目录 ")) return EntryOutcome::WriteFailed;
  console::err_line("成功创建目录 " + utf8::path_text(output));
  return EntryOutcome::Skipped;
}

EntryOutcome unpack_file(platform::ZipEntryStream& entry, const fs::path& output) {
  const fs::path parent = output.parent_path();
  console::err_line("确保父目录存在: " + utf8::path_text(parent));
  if (!create_folder(parent, "创建父目录 ")) return EntryOutcome::WriteFailed;
  console::err_line("尝试创建文件: " + utf8::path_text(output));
  auto file = platform::File::create(output);
  if (!file) {
    console::err_line("创建文件 " + utf8::path_text(output) + " 失败: " + file.error());
    return EntryOutcome::WriteFailed;
  }
  BufferedFileWriter writer(std::move(*file));
  console::err_line("开始复制文件内容到 " + utf8::path_text(output));
  EntryOutcome outcome = EntryOutcome::Unpacked;
  auto copied = copy_entry(entry, writer);
  if (!copied) {
    console::err_line("复制文件到 " + utf8::path_text(output) + " 失败: " + copied.error().text);
    outcome = copied.error().writing ? EntryOutcome::WriteFailed : EntryOutcome::ReadFailed;
  } else {
    const std::string bytes = std::to_string(*copied);
    console::err_line("成功复制 " + bytes + " 字节到 " + utf8::path_text(output));
    if (auto flushed = writer.flush(); !flushed) {
      console::err_line("刷新文件 " + utf8::path_text(output) + " 失败: " + flushed.error());
      outcome = EntryOutcome::WriteFailed;
    } else {
      console::err_line("成功解压文件 " + utf8::path_text(output) + "，大小: " + bytes + " 字节");
    }
  }
  console::err_line("完成处理文件: " + utf8::path_text(output));
  return outcome;
}

EntryOutcome unpack_entry(const platform::ZipArchive& archive, size_t index, const fs::path& target) {
  const std::string number = std::to_string(index + 1);
  console::err_line("开始处理第 " + number + " 个文件，共 " + std::to_string(archive.size()) + " 个文件");
  auto entry = archive.open_entry(index);
  if (!entry) {
    console::err_line("获取压缩包内第 " + number + " 个文件失败: " + entry.error());
    return EntryOutcome::Skipped;
  }
  const std::string& name = archive.info(index).name;
  console::err_line("成功获取文件: " + name);
  const fs::path relative = platform::sanitise_zip_name(name);
  const fs::path output = relative.empty() ? target : target / relative;
  console::err_line("目标路径: " + utf8::path_text(output));
  return platform::is_zip_folder_name(name) ? unpack_folder(output) : unpack_file(*entry, output);
}

void delete_archive() {
  if (!core_archive_present()) {
    console::err_line("文件 " + std::string(ARCHIVE) + " 不存在，无需删除。");
    return;
  }
  console::err_line("正在尝试删除文件: " + std::string(ARCHIVE));
  std::error_code error;
  fs::remove(fs::path(ARCHIVE), error);
  if (error) {
    console::err_line("删除文件 " + std::string(ARCHIVE) + " 失败，错误详情: " + error.message());
  } else {
    console::err_line("成功删除文件: " + std::string(ARCHIVE));
  }
}

}  // namespace

bool core_archive_present() { return platform::metadata_readable(fs::path(ARCHIVE)); }

OpResult<> extract_core_archive() {
  console::err_line("正在使用的压缩文件路径: " + std::string(ARCHIVE));
  const auto home = platform::home_dir();
  if (!home) return op_error("无法获取用户主目录");
  const fs::path target = *home / ".config" / "mihomo";
  if (!platform::metadata_readable(target)) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return op_error(error.message());
  }
  console::err_line("解压目标目录: " + utf8::path_text(target));

  auto archive = platform::ZipArchive::open(fs::path(ARCHIVE));
  if (!archive) return std::unexpected(archive.error());
  console::err_line("压缩包内文件数量: " + std::to_string(archive->size()));

  // The archive goes only once the data folder is complete: deleting it earlier would leave a
  // half-unpacked folder that nothing ever fetches again. Entries the reader refuses cannot get
  // better by retrying and so do not hold it back.
  bool file_unpacked = false;
  bool write_failed = false;
  for (size_t index = 0; index < archive->size(); ++index) {
    const EntryOutcome outcome = unpack_entry(*archive, index, target);
    file_unpacked = file_unpacked || outcome == EntryOutcome::Unpacked || outcome == EntryOutcome::ReadFailed;
    write_failed = write_failed || outcome == EntryOutcome::WriteFailed;
  }
  if (file_unpacked && !write_failed) delete_archive();
  return {};
}

}  // namespace korvane::proxy
