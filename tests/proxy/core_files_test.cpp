/*
 * Tests prepare_core_files and download_core_file. When the marker 1.lock is absent, they download
 * whichever of config.yaml and z.zip is missing from the working folder over HTTPS, then create
 * the marker. Next, config.yaml and kvn.exe are copied into ~/.kvn, with each step printed. When
 * the configuration cannot be copied, standard error ends in the fallback lines. The CoreFiles
 * fixture starts a loopback file server with its own certificate, routes both downloads, keeps
 * registry values inside the test root and captures the console. The tests cover first and later
 * starts, failed, cut-short, parallel and held downloads, full disks and the system proxy read
 * from the registry.
 */
#include "config_test_support.h"
#include "connect_proxy.h"
#include "console_capture.h"
#include "live_stream.h"
#include "loopback_server.h"
#include "platform/registry.h"
#include "proxy/file.h"
#include "run_task.h"
#include "test_mounts.h"

#include <asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::proxy {
namespace {

namespace fs = std::filesystem;
using testing::capture_console;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Printed;
using testing::run_task;
using ::testing::UnorderedElementsAre;

constexpr const char* CONFIG_BYTES = "mixed-port: 7890\nproxies: []\n";
// Served as the archive; these tests only compare the bytes, never unpack them.
constexpr const char* ARCHIVE_BYTES = "PK\x05\x06 archive bytes";
// A small shell script, so that the copied core can be checked for its execute permission.
constexpr const char* CORE_BYTES = "#!/bin/sh\nexit 0\n";
// The server path both downloads live under; url() puts scheme and host in front of it.
const std::string DOWNLOADS = "/d/data/kvn/app/mihomo/";

class CoreFiles : public testing::TemporaryHome {
 protected:
  // Each test gets its own registry store in the temporary root, so the proxy settings written
  // below go nowhere else.
  void SetUp() override {
    TemporaryHome::SetUp();
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);  // the registry store of this test
    // The copies start without the home folder, which is why the first copy prints that the folder
    // is created.
    fs::remove_all(home_ / ".kvn");
    server_.emplace(root_ / "certificate");
    server_->route(DOWNLOADS + "config.yaml", 200, CONFIG_BYTES);
    server_->route(DOWNLOADS + "z.zip", 200, ARCHIVE_BYTES);
  }

  // owner_all gives the core an execute bit that the copy must keep.
  void put_core() {
    write(work_ / "kvn.exe", CORE_BYTES);
    fs::permissions(work_ / "kvn.exe", fs::perms::owner_all);
  }

  Printed prepare(FileServer server) {
    // run_task drives the coroutine to its end; capture_console returns what it printed, line by
    // line.
    return capture_console([&] { run_task(prepare_core_files(std::move(server))); });
  }
  // Uses the loopback server with its CA file, so its certificate is trusted.
  Printed prepare() { return prepare({server_->host(), server_->ca_file().string()}); }

  std::string url(const std::string& name) const { return "https://" + server_->host() + DOWNLOADS + name; }

  // What one copy prints when the target folder exists and holds no earlier copy.
  std::vector<std::string> copy_lines(const std::string& name, size_t bytes) const {
    // The source is printed as an absolute, canonical path; the target is printed as home_ joins
    // it.
    const std::string source = "\"" + (fs::canonical(work_) / name).string() + "\"";
    const std::string target = "\"" + (home_ / ".kvn" / name).string() + "\"";
    return {"copy_file ./" + name + " to ~/.kvn/" + name,
            "src_path: \"./" + name + "\"",
            "源文件绝对路径: " + source,
            "目标文件绝对路径: " + target,
            "start copy_file " + source + " to " + target,
            "文件复制成功，复制了 " + std::to_string(bytes) + " 字节"};
  }

  // Optional so a test can destroy the server mid-run to end its connections.
  std::optional<testing::LoopbackServer> server_;
};

// With no marker, both files are requested.
TEST_F(CoreFiles, FirstStartDownloadsBothFilesCreatesTheMarkerAndCopiesIntoTheHomeFolder) {
  put_core();
  const auto printed = prepare();
  EXPECT_THAT(server_->requested_paths(), UnorderedElementsAre(DOWNLOADS + "config.yaml", DOWNLOADS + "z.zip"));
  EXPECT_EQ(read(work_ / "config.yaml"), CONFIG_BYTES);
  EXPECT_EQ(read(work_ / "z.zip"), ARCHIVE_BYTES);
  EXPECT_TRUE(fs::exists(work_ / "1.lock"));
  EXPECT_EQ(fs::file_size(work_ / "1.lock"), 0u);
  EXPECT_EQ(read(home_ / ".kvn" / "config.yaml"), CONFIG_BYTES);
  EXPECT_EQ(read(home_ / ".kvn" / "kvn.exe"), CORE_BYTES);
  // The copy keeps the owner's execute bit.
  EXPECT_NE(fs::status(home_ / ".kvn" / "kvn.exe").permissions() & fs::perms::owner_exec, fs::perms::none);

  ASSERT_GE(printed.out.size(), 4u);
  // The first four lines come from the two downloads, which run side by side, so their order is
  // not fixed.
  EXPECT_THAT(std::vector(printed.out.begin(), printed.out.begin() + 4),
              UnorderedElementsAre("文件不存在，尝试从 " + url("config.yaml") + " 下载...",
                                   "文件不存在，尝试从 " + url("z.zip") + " 下载...",
                                   "文件下载成功并保存到 ./config.yaml", "文件下载成功并保存到 ./z.zip"));
  auto expected = copy_lines("config.yaml", std::string(CONFIG_BYTES).size());
  // Only the first copy creates ~/.kvn. The line goes at index 3, between the source and target
  // paths.
  expected.insert(expected.begin() + 3, "\"" + (home_ / ".kvn").string() + "\" 目录不存在，尝试创建...");
  for (const auto& line : copy_lines("kvn.exe", std::string(CORE_BYTES).size())) expected.push_back(line);
  expected.push_back("文件检查完成");
  EXPECT_THAT(std::vector(printed.out.begin() + 4, printed.out.end()), ElementsAreArray(expected));
  EXPECT_THAT(printed.err, IsEmpty());
}

// A marker means no request, even though z.zip is missing.
TEST_F(CoreFiles, ALaterStartMakesNoRequestAndReplacesTheEarlierCopies) {
  put_core();
  write(work_ / "1.lock", "");
  write(work_ / "config.yaml", CONFIG_BYTES);
  write(home_ / ".kvn" / "config.yaml", "old configuration");
  write(home_ / ".kvn" / "kvn.exe", "old core");
  const auto printed = prepare();
  EXPECT_THAT(server_->requested_paths(), IsEmpty());
  EXPECT_EQ(read(home_ / ".kvn" / "config.yaml"), CONFIG_BYTES);
  EXPECT_EQ(read(home_ / ".kvn" / "kvn.exe"), CORE_BYTES);
  auto expected = copy_lines("config.yaml", std::string(CONFIG_BYTES).size());
  // Replacing an existing copy adds two lines at index 4, just before the copy starts. Only the
  // first copy's eight lines are checked, plus the final line.
  expected.insert(expected.begin() + 4, {"目标文件已存在，尝试删除...", "目标文件删除成功"});
  EXPECT_THAT(std::vector(printed.out.begin(), printed.out.begin() + 8), ElementsAreArray(expected));
  EXPECT_EQ(printed.out.back(), "文件检查完成");
}

// A 404 leaves neither the file nor a partial file, but the marker is still made. Since the
// configuration cannot then be copied, the core is not copied either.
TEST_F(CoreFiles, ANotFoundAnswerLeavesNoFileButTheMarkerAndEndsInTheFallbackLines) {
  server_->route(DOWNLOADS + "config.yaml", 404, "missing");
  put_core();
  const auto printed = prepare();
  EXPECT_FALSE(fs::exists(work_ / "config.yaml"));
  EXPECT_FALSE(fs::exists(work_ / "config.yaml.part"));
  EXPECT_TRUE(fs::exists(work_ / "z.zip"));
  EXPECT_TRUE(fs::exists(work_ / "1.lock"));
  EXPECT_THAT(printed.err, ElementsAre("Failed to config file: 下载失败，HTTP 状态码: 404 Not Found",
                                       "Failed to config file: No such file or directory", "尝试使用备用方案..."));
  EXPECT_FALSE(fs::exists(home_ / ".kvn" / "kvn.exe"));
}

// Without the marker, a configuration already present is neither requested nor overwritten.
TEST_F(CoreFiles, OnlyTheMissingFileIsRequested) {
  put_core();
  write(work_ / "config.yaml", "delivered earlier");
  prepare();
  EXPECT_THAT(server_->requested_paths(), ElementsAre(DOWNLOADS + "z.zip"));
  EXPECT_EQ(read(work_ / "config.yaml"), "delivered earlier");
}

TEST_F(CoreFiles, AMissingCoreExecutableStillCopiesTheConfiguration) {
  write(work_ / "1.lock", "");
  write(work_ / "config.yaml", CONFIG_BYTES);
  const auto printed = prepare();
  EXPECT_EQ(read(home_ / ".kvn" / "config.yaml"), CONFIG_BYTES);
  // Output stops at the core's source path: the configuration was copied, the core was not found.
  EXPECT_THAT(printed.out.back(), "src_path: \"./kvn.exe\"");
  EXPECT_THAT(printed.err, ElementsAre("Failed to config file: No such file or directory", "尝试使用备用方案..."));
}

TEST_F(CoreFiles, AnUnreachableServerFailsBothDownloadsWithTheClientsMessageAndStillMarks) {
  put_core();
  // Nothing listens on port 1 of the loopback address, so both downloads fail with the client's
  // message naming the host.
  const auto printed = prepare({"127.0.0.1:1", server_->ca_file().string()});
  ASSERT_EQ(printed.err.size(), 4u);
  EXPECT_THAT(printed.err[0], ::testing::StartsWith("Failed to config file: "));
  EXPECT_THAT(printed.err[0], ::testing::HasSubstr("127.0.0.1"));
  EXPECT_THAT(printed.err[1], ::testing::StartsWith("Failed to z.zip file: "));
  EXPECT_THAT(std::vector(printed.err.begin() + 2, printed.err.end()),
              ElementsAre("Failed to config file: No such file or directory", "尝试使用备用方案..."));
  EXPECT_TRUE(fs::exists(work_ / "1.lock"));
}

TEST_F(CoreFiles, TheFileServerMustProveItsNameWithATrustedCertificate) {
  put_core();
  // With no CA file, the server's certificate cannot be verified, so neither download saves a
  // file.
  const auto printed = prepare({server_->host(), ""});
  EXPECT_FALSE(fs::exists(work_ / "config.yaml"));
  EXPECT_FALSE(fs::exists(work_ / "z.zip"));
  ASSERT_FALSE(printed.err.empty());
  EXPECT_THAT(printed.err[0], ::testing::HasSubstr("certificate"));
}

TEST_F(CoreFiles, AMarkerThatCannotBeCreatedSkipsTheCopies) {
  put_core();
  write(work_ / "config.yaml", CONFIG_BYTES);
  write(work_ / "z.zip", ARCHIVE_BYTES);
  // A dangling link is no marker (its target cannot be found), and creating through it fails.
  fs::create_symlink(root_ / "no-such-folder" / "1.lock", work_ / "1.lock");
  const auto printed = prepare();
  EXPECT_THAT(printed.err, ElementsAre("Failed to config file: No such file or directory", "尝试使用备用方案..."));
  EXPECT_FALSE(fs::exists(home_ / ".kvn"));
}

// Sorted so that comparisons do not depend on directory order; any .filler entry is left out.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::erase(names, ".filler");
  std::sort(names.begin(), names.end());
  return names;
}

struct CutCase {
  std::string name;
  std::string bytes;  // all the file server sends of its answer
  // Passed to route_raw to choose whether the connection ends with a TLS close.
  bool tls_close;
};

void PrintTo(const CutCase& cut, std::ostream* out) { *out << cut.name; }

class CoreFilesCutShort : public CoreFiles, public ::testing::WithParamInterface<CutCase> {};

// The file server ends the connection in the middle of the body: the download fails with the
// client's message and leaves no file that a later start would take for the whole one.
TEST_P(CoreFilesCutShort, FailWithTheClientsMessageAndLeaveNoPartialFile) {
  put_core();
  server_->route_raw(DOWNLOADS + "config.yaml", GetParam().bytes, GetParam().tls_close);
  const auto printed = prepare();
  ASSERT_EQ(printed.err.size(), 3u);
  EXPECT_THAT(printed.err[0], ::testing::StartsWith("Failed to config file: "));
  EXPECT_GT(printed.err[0].size(), std::string("Failed to config file: ").size());
  EXPECT_THAT(std::vector(printed.err.begin() + 1, printed.err.end()),
              ElementsAre("Failed to config file: No such file or directory", "尝试使用备用方案..."));
  // Neither config.yaml nor any partial file of it remains.
  EXPECT_THAT(names_in(work_), ElementsAre("1.lock", "kvn.exe", "z.zip"));
  EXPECT_EQ(read(work_ / "z.zip"), ARCHIVE_BYTES);
}

const std::string PART_OF_THE_BODY(300, 'y');

// The cuts are 300 bytes of a declared 1000 (Content-Length, and chunk size 3e8 hex); a full chunk
// of 12c hex, which is 300 bytes, with no final chunk; and an HTTP/1.0 body that runs until close,
// which without a TLS close also counts as cut.
INSTANTIATE_TEST_SUITE_P(
    Downloads, CoreFilesCutShort,
    ::testing::Values(
        CutCase{"ShorterThanItsLength",
                "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + PART_OF_THE_BODY, true},
        CutCase{"InsideAChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + PART_OF_THE_BODY,
                true},
        CutCase{"ShorterThanItsLengthWithoutTlsClose",
                "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + PART_OF_THE_BODY, false},
        CutCase{"WithoutTheLastChunk",
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" + PART_OF_THE_BODY + "\r\n", true},
        CutCase{"UntilACloseWithoutTlsClose", "HTTP/1.0 200 OK\r\n\r\n" + PART_OF_THE_BODY, false}),
    [](const auto& info) { return info.param.name; });

// The server answers neither download before it has seen both requests: the second request
// goes out while the first waits for its answer, so two answers that each take a while arrive
// in about that while, not twice it.
TEST_F(CoreFiles, BothDownloadsAreUnderWayBeforeEitherIsAnswered) {
  put_core();
  // The answers wait until both paths have been requested, so downloads made one after the other
  // would never finish.
  server_->answer_together({DOWNLOADS + "config.yaml", DOWNLOADS + "z.zip"});
  const auto printed = prepare();
  EXPECT_EQ(read(work_ / "config.yaml"), CONFIG_BYTES);
  EXPECT_EQ(read(work_ / "z.zip"), ARCHIVE_BYTES);
  EXPECT_THAT(printed.out,
              ::testing::IsSupersetOf({"文件下载成功并保存到 ./config.yaml", "文件下载成功并保存到 ./z.zip"}));
  EXPECT_EQ(printed.out.back(), "文件检查完成");
  EXPECT_THAT(printed.err, IsEmpty());
}

struct OneFailsCase {
  std::string name;
  std::string failing;  // the file whose download fails
  std::string answer;   // all the file server sends for it
  std::string failure;  // the start of its line on standard error
};

void PrintTo(const OneFailsCase& fails, std::ostream* out) { *out << fails.name; }

class CoreFilesOneFails : public CoreFiles, public ::testing::WithParamInterface<OneFailsCase> {};

// The failing answer comes only once both requests are out; the other download still ends in
// its file and its line.
TEST_P(CoreFilesOneFails, TheOtherIsStillSavedAndAnnounced) {
  put_core();
  // The other of the two files, the one that must still land.
  const std::string other = GetParam().failing == "z.zip" ? "config.yaml" : "z.zip";
  // The failing answer is routed first, then both answers are held until both requests have
  // arrived.
  server_->route_raw(DOWNLOADS + GetParam().failing, GetParam().answer, true);
  server_->answer_together({DOWNLOADS + "config.yaml", DOWNLOADS + "z.zip"});
  const auto printed = prepare();
  EXPECT_EQ(read(work_ / other), other == "z.zip" ? ARCHIVE_BYTES : CONFIG_BYTES);
  EXPECT_FALSE(fs::exists(work_ / GetParam().failing));
  EXPECT_THAT(printed.out, ::testing::Contains("文件下载成功并保存到 ./" + other));
  ASSERT_FALSE(printed.err.empty());
  EXPECT_THAT(printed.err[0], ::testing::StartsWith(GetParam().failure));
  EXPECT_TRUE(fs::exists(work_ / "1.lock"));
}

const std::string NOT_FOUND = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// 300 of 1000 declared bytes.
const std::string CUT_SHORT = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(300, 'y');

INSTANTIATE_TEST_SUITE_P(Downloads, CoreFilesOneFails,
                         ::testing::Values(OneFailsCase{"ConfigNotFound", "config.yaml", NOT_FOUND,
                                                        "Failed to config file: 下载失败，HTTP 状态码: 404 Not Found"},
                                           OneFailsCase{"ArchiveNotFound", "z.zip", NOT_FOUND,
                                                        "Failed to z.zip file: 下载失败，HTTP 状态码: 404 Not Found"},
                                           OneFailsCase{"ConfigCutShort", "config.yaml", CUT_SHORT,
                                                        "Failed to config file: transfer closed"},
                                           OneFailsCase{"ArchiveCutShort", "z.zip", CUT_SHORT,
                                                        "Failed to z.zip file: transfer closed"}),
                         [](const auto& info) { return info.param.name; });

struct HeldCase {
  std::string held;    // the file whose answer never comes
  std::string landed;  // the other one
  std::string bytes;   // what the other holds
  std::string failure;
};

void PrintTo(const HeldCase& held, std::ostream* out) { *out << held.held; }

class CoreFilesOneHeld : public CoreFiles, public ::testing::WithParamInterface<HeldCase> {};

// The server never answers one file (the download sets no time-out): the other is saved and its
// line printed meanwhile, and the held one fails only when its connection ends.
TEST_P(CoreFilesOneHeld, TheOtherIsSavedAndAnnouncedMeanwhile) {
  put_core();
  // The server never answers this path while it lives.
  server_->hold(DOWNLOADS + GetParam().held);
  // LiveStream shows lines as they are printed, so the test can wait while the task is still
  // running.
  testing::LiveStream out(STDOUT_FILENO);
  testing::LiveStream err(STDERR_FILENO);
  // Started on the executor rather than through run_task, so the test can check the files midway.
  auto task = asio::co_spawn(runtime::executor(), prepare_core_files({server_->host(), server_->ca_file().string()}),
                             asio::use_future);
  out.wait_for("文件下载成功并保存到 ./" + GetParam().landed);
  EXPECT_EQ(read(work_ / GetParam().landed), GetParam().bytes);
  EXPECT_FALSE(fs::exists(work_ / GetParam().held));
  // No marker yet: it comes only after both downloads have ended.
  EXPECT_FALSE(fs::exists(work_ / "1.lock"));

  // Destroying the server ends the held connection, so that download fails and the task can
  // finish.
  server_.reset();
  task.get();
  out.finish();
  const auto errors = err.finish();
  ASSERT_FALSE(errors.empty());
  EXPECT_THAT(errors[0], ::testing::StartsWith(GetParam().failure));
  EXPECT_EQ(read(work_ / GetParam().landed), GetParam().bytes);
  EXPECT_TRUE(fs::exists(work_ / "1.lock"));
}

INSTANTIATE_TEST_SUITE_P(Downloads, CoreFilesOneHeld,
                         ::testing::Values(HeldCase{"z.zip", "config.yaml", CONFIG_BYTES, "Failed to z.zip file: "},
                                           HeldCase{"config.yaml", "z.zip", ARCHIVE_BYTES, "Failed to config file: "}),
                         [](const auto& info) { return info.param.held == "z.zip" ? "Archive" : "Config"; });

// A file of the user's that bears a name a download might have chosen for its partial file is
// neither taken over nor removed.
TEST_F(CoreFiles, FilesBesideTheDownloadsKeepTheirNamesAndBytes) {
  put_core();
  // The user's .part files keep their bytes, and the downloads still land under their own names.
  write(work_ / "config.yaml.part", "the user's notes");
  write(work_ / "z.zip.part", "the user's archive");
  prepare();
  EXPECT_EQ(read(work_ / "config.yaml"), CONFIG_BYTES);
  EXPECT_EQ(read(work_ / "z.zip"), ARCHIVE_BYTES);
  EXPECT_EQ(read(work_ / "config.yaml.part"), "the user's notes");
  EXPECT_EQ(read(work_ / "z.zip.part"), "the user's archive");
  EXPECT_THAT(names_in(work_),
              ElementsAre("1.lock", "config.yaml", "config.yaml.part", "kvn.exe", "z.zip", "z.zip.part"));
}

class CoreFilesOnAFullDisk : public CoreFiles {
 protected:
  void SetUp() override {
    CoreFiles::SetUp();
    // Skips, as the archive tests do, where mounts are unavailable.
    if (const auto reason = testing::mounts_unavailable()) GTEST_SKIP() << *reason;
  }
  void TearDown() override {
    // Leaves work_ before the small disk mounted over it is torn down.
    fs::current_path(root_);
    disk_.reset();
    CoreFiles::TearDown();
  }

  std::unique_ptr<testing::SmallDisk> disk_;
};

TEST_F(CoreFilesOnAFullDisk, DownloadsFailWithTheSystemsErrorAndLeaveNoPartialFile) {
  // The disk is mounted over work_. The process is then moved back into work_ so that it works
  // inside the mounted folder, not the one it now covers.
  disk_ = std::make_unique<testing::SmallDisk>(work_, 256 * 1024);
  fs::current_path(work_);
  put_core();
  // 64 KiB each, far more than the filled disk has left.
  server_->route(DOWNLOADS + "config.yaml", 200, std::string(64 * 1024, 'c'));
  server_->route(DOWNLOADS + "z.zip", 200, std::string(64 * 1024, 'z'));
  disk_->fill(4096);
  const auto printed = prepare();
  EXPECT_THAT(printed.err, ElementsAre("Failed to config file: No space left on device",
                                       "Failed to z.zip file: No space left on device",
                                       "Failed to config file: No such file or directory", "尝试使用备用方案..."));
  // Neither download leaves a file or a partial file, yet the marker fits and is made.
  EXPECT_THAT(names_in(work_), ElementsAre("1.lock", "kvn.exe"));
}

TEST_F(CoreFilesOnAFullDisk, ACopyCutShortLeavesNoTornCopyAndTriesNoFurtherCopy) {
  put_core();
  const std::string config = std::string(64 * 1024, 'c');
  write(work_ / "config.yaml", config);
  write(work_ / "1.lock", "");
  // The disk covers ~/.kvn, and the old copies are written to it before filling.
  disk_ = std::make_unique<testing::SmallDisk>(home_ / ".kvn", 256 * 1024);
  write(home_ / ".kvn" / "config.yaml", "old");
  write(home_ / ".kvn" / "kvn.exe", "old core");
  disk_->fill(4096);
  const auto printed = prepare();
  // The copy error is printed on standard output, unlike the other failures.
  EXPECT_THAT(printed.out,
              ::testing::Contains(::testing::AllOf(::testing::StartsWith("复制文件时出错，源文件: "),
                                                   ::testing::EndsWith("，错误信息: No space left on device"))));
  EXPECT_THAT(printed.err, ElementsAre("Failed to config file: No space left on device", "尝试使用备用方案..."));
  // The old copy was deleted before the copy, as ever; what stays is no copy at all, not a torn one.
  EXPECT_THAT(names_in(home_ / ".kvn"), ElementsAre("kvn.exe"));
  // The core copy is never tried, so the old one stays.
  EXPECT_EQ(read(home_ / ".kvn" / "kvn.exe"), "old core");
  // With room again, the next start copies both files whole.
  disk_->release();
  prepare();
  EXPECT_EQ(read(home_ / ".kvn" / "config.yaml"), config);
  EXPECT_EQ(read(home_ / ".kvn" / "kvn.exe"), CORE_BYTES);
}

struct SystemProxyCase {
  std::string name;
  uint32_t enable;
  std::string server;  // "{proxy}" stands for the proxy's address
  std::string bypass;
  bool tunnelled;
};

void PrintTo(const SystemProxyCase& proxy, std::ostream* out) { *out << proxy.name; }

class CoreFilesBehindASystemProxy : public CoreFiles, public ::testing::WithParamInterface<SystemProxyCase> {
 protected:
  void set_system_proxy(const std::string& proxy_address) {
    std::string server = GetParam().server;
    // Replaces the 7 characters of "{proxy}" with the address; every case below contains it.
    server.replace(server.find("{proxy}"), 7, proxy_address);
    platform::RegKey key = nullptr;
    // Writes ProxyEnable, ProxyServer and ProxyOverride under the current user's Internet settings
    // key, in the test's own store.
    ASSERT_EQ(platform::reg_open_current_user_key(platform::INTERNET_SETTINGS_SUBKEY, platform::KEY_WRITE_ACCESS, key),
              platform::STATUS_OK);
    ASSERT_EQ(platform::reg_set_value(key, "ProxyEnable", platform::RegDword{GetParam().enable}), platform::STATUS_OK);
    ASSERT_EQ(platform::reg_set_value(key, "ProxyServer", platform::RegSz{server}), platform::STATUS_OK);
    ASSERT_EQ(platform::reg_set_value(key, "ProxyOverride", platform::RegSz{GetParam().bypass}), platform::STATUS_OK);
    platform::reg_close_key(key);
  }
};

// The download goes through the system proxy as it is set at that moment, as a tunnel to the
// file server, unless the proxy is off, has no entry for HTTPS, or lists the file server's host.
TEST_P(CoreFilesBehindASystemProxy, DownloadThroughItWhenItApplies) {
  // A proxy that records the hosts it was asked to tunnel to.
  testing::ConnectProxy proxy;
  set_system_proxy("127.0.0.1:" + std::to_string(proxy.port()));
  const auto printed = capture_console(
      [&] { run_task(download_core_file("config.yaml", {server_->host(), server_->ca_file().string()})); });
  EXPECT_THAT(printed.err, IsEmpty());
  EXPECT_EQ(read(work_ / "config.yaml"), CONFIG_BYTES);
  EXPECT_THAT(server_->requested_paths(), ElementsAre(DOWNLOADS + "config.yaml"));
  // Either way the file arrives, whether by tunnel or directly.
  if (GetParam().tunnelled) {
    EXPECT_THAT(proxy.tunnels(), ElementsAre(server_->host()));
  } else {
    EXPECT_THAT(proxy.tunnels(), IsEmpty());
  }
}

// A tunnel is expected only when the proxy is on and has an entry for HTTPS, either for every
// scheme or as "https=" in a per-scheme list. In OnWithTheFileHostOnTheBypassList, the bypass
// entries, spaces around them included, cover the file server's host. OnForAnotherSchemeOnly names
// only http, and Off has ProxyEnable set to 0.
INSTANTIATE_TEST_SUITE_P(Downloads, CoreFilesBehindASystemProxy,
                         ::testing::Values(SystemProxyCase{"OnForEveryScheme", 1, "{proxy}", "localhost;10.*", true},
                                           SystemProxyCase{"OnForHttps", 1, "http=127.0.0.1:1;https={proxy}", "", true},
                                           SystemProxyCase{"OnWithTheFileHostOnTheBypassList", 1, "{proxy}",
                                                           "localhost; 127.0.0.* ;<local>", false},
                                           SystemProxyCase{"OnForAnotherSchemeOnly", 1, "http={proxy}", "", false},
                                           SystemProxyCase{"Off", 0, "{proxy}", "", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvane::proxy
