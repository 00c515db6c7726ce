/*
 * Makes sure the proxy core's configuration and executable are on hand. On a start without
 * ./1.lock it fetches config.yaml and z.zip side by side from the file server into the working
 * directory, then writes the empty lock file. On every start it copies config.yaml and kvn.exe
 * into the .kvn folder under the home directory. prepare_core_files sets the order;
 * download_core_file and copy_file each report through an OpResult, which prepare_core_files only
 * prints. Downloads skip a file already present, so a lock-less start after a partial fetch
 * requests only what is missing.
 */
#include "proxy/file.h"

#include "net/http_client.h"
#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_replace.h"
#include "platform/home.h"
#include "proxy/http_status.h"
#include "runtime/console.h"
#include "runtime/side_by_side.h"
#include "runtime/utf8.h"

#include <filesystem>
#include <system_error>

namespace korvane::proxy {
namespace {

namespace fs = std::filesystem;

// Path on the file server with a leading and trailing slash, so host, this and the file name join
// into a URL without further separators.
constexpr std::string_view DOWNLOAD_PATH = "/d/data/kvn/app/mihomo/";

// A path in double quotation marks, each backslash doubled.
std::string quoted(const fs::path& path) {
  std::string text = "\"";
  for (const char c : utf8::path_text(path)) {
    text += c;
    // Example: the path text C:\kvn\a becomes "C:\\kvn\\a"; every other character, a quotation
    // mark included, passes through unchanged.
    if (c == '\\') text += c;
  }
  return text + "\"";
}

// Creates or empties the file and writes the bytes.
OpResult<> write_whole_file(const fs::path& path, std::string_view bytes) {
  auto file = platform::File::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = platform::write_all(*file, bytes); !written) return written;
  // Closing is part of the result, so a failure that close reports is returned like a write
  // failure.
  return file->close();
}

// Puts the whole body in place under the local name at once, through a temporary file of a name
// of its own that a failure removes again.
OpResult<> store_download(const fs::path& local, std::string_view body) {
  std::error_code error;
  // For a plain name such as ./config.yaml the parent is ".", which already exists, so nothing is
  // created; deeper names get their folders made first.
  fs::create_directories(local.parent_path(), error);
  if (error) return op_error(error.message());
  return platform::replace_file(local, body);
}

OpResult<> copy_core_files() {
  // config.yaml goes first, and kvn.exe is copied only if that succeeded; "~/.kvn/" is never
  // expanded, since copy_file keeps just the file name and builds the folder from the home
  // directory.
  if (auto copied = copy_file("config.yaml", "~/.kvn/config.yaml"); !copied) return copied;
  return copy_file("kvn.exe", "~/.kvn/kvn.exe");
}

}  // namespace

asio::awaitable<void> prepare_core_files(FileServer server) {
  OpResult<> outcome;
  // The lock file's presence alone decides whether downloads happen; its contents are never read.
  if (!platform::metadata_readable("./1.lock")) {
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    auto config_download = download_core_file("config.yaml", server);
    auto archive_download = download_core_file("z.zip", server);
    auto [config, archive] = co_await join_core_downloads(std::move(config_download), std::move(archive_download));
    if (!config) console::err_line("Failed to config file: " + config.error());
    if (!archive) console::err_line("Failed to z.zip file: " + archive.error());
    // From here on, outcome reflects only the lock write; download failures were printed above and
    // do not keep the copies from running.
    outcome = write_whole_file("./1.lock", {});
  }
  // Copies run on every start, also when the lock already existed, replacing the .kvn copies with
  // the working-directory files.
  if (outcome) outcome = copy_core_files();
  if (outcome) {
    console::out_line("文件检查完成");
  } else {
    console::err_line("Failed to config file: " + outcome.error());
    console::err_line("尝试使用备用方案...");
  }
}

asio::awaitable<DownloadResults> join_core_downloads(asio::awaitable<OpResult<>> first,
                                                     asio::awaitable<OpResult<>> second) {
  co_return co_await runtime::side_by_side(std::move(first), std::move(second));
}

asio::awaitable<OpResult<>> download_core_file(std::string file_name, FileServer server) {
  const fs::path local = "./" + file_name;
  const std::string url = "https://" + server.host + std::string(DOWNLOAD_PATH) + file_name;
  // An existing local file counts as done whatever its size or contents; nothing is compared with
  // the server.
  if (platform::metadata_readable(local)) co_return OpResult<>{};
  console::out_line("文件不存在，尝试从 " + url + " 下载...");

  // The peer is always verified, through the system proxy as it is set at that moment; no
  // time-out, no retry, and redirects stay on HTTPS.
  net::HttpRequest request{.url = url, .schemes = "https", .ca_file = server.ca_file, .proxy = net::SystemProxy{}};
  auto sending = net::send_on_runtime(std::move(request));
  auto reply = co_await std::move(sending);
  if (!reply) co_return op_error(reply.error());
  // Only 2xx counts; a 404, for example, fails with a message ending in "404 Not Found", and
  // nothing is stored.
  if (reply->status < 200 || reply->status > 299)
    co_return op_error("下载失败，HTTP 状态码: " + status_text(reply->status));
  if (auto stored = store_download(local, reply->body); !stored) co_return stored;
  console::out_line("文件下载成功并保存到 " + utf8::path_text(local));
  co_return OpResult<>{};
}

OpResult<> copy_file(std::string_view source, std::string_view destination) {
  const fs::path src_path = "./" + std::string(source);
  console::out_line("copy_file " + utf8::path_text(src_path) + " to " + std::string(destination));
  console::out_line("src_path: " + quoted(src_path));

  std::error_code error;
  // canonical fails when the source does not exist, so a missing file usually ends here with the
  // system's message rather than at the check below.
  const fs::path absolute = fs::canonical(src_path, error);
  if (error) return op_error(error.message());
  console::out_line("源文件绝对路径: " + quoted(absolute));
  if (!platform::metadata_readable(absolute)) return op_error("源文件 " + utf8::path_text(absolute) + " 不存在");

  const auto home = platform::home_dir();
  if (!home) return op_error("无法获取用户主目录路径");
  const fs::path target_dir = *home / ".kvn";
  if (!platform::metadata_readable(target_dir)) {
    console::out_line(quoted(target_dir) + " 目录不存在，尝试创建...");
    fs::create_directories(target_dir, error);
    if (error) return op_error(error.message());
  }

  // Only the last component of destination matters: "~/.kvn/kvn.exe" yields <home>/.kvn/kvn.exe.
  const fs::path target = target_dir / fs::path(destination).filename();
  console::out_line("目标文件绝对路径: " + quoted(target));
  // The old copy is removed before copying, so a copy that fails below leaves no target file at
  // all.
  if (platform::metadata_readable(target)) {
    console::out_line("目标文件已存在，尝试删除...");
    fs::remove(target, error);
    if (error) return op_error(error.message());
    console::out_line("目标文件删除成功");
  }

  console::out_line("start copy_file " + quoted(absolute) + " to " + quoted(target));
  // On success this holds the number of bytes copied, printed below.
  const auto copied = platform::copy_file_contents(absolute, target);
  if (!copied) {
    console::out_line("复制文件时出错，源文件: " + quoted(absolute) + "，目标文件: " + quoted(target) +
                      "，错误信息: " + copied.error());
    return std::unexpected(copied.error());
  }
  console::out_line("文件复制成功，复制了 " + std::to_string(*copied) + " 字节");
  return {};
}

}  // namespace korvane::proxy
