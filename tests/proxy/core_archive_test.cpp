/*
 * Tests that YamlManager::create unpacks an archive named z.zip from the working folder into a
 * folder under the home, printing each step on standard error. The CoreArchive fixture builds
 * archives with build_zip, runs create with standard error captured into messages_, and prints
 * relative names the way the messages show them. Parameterized suites cover compression methods,
 * refused entries, checksum errors, odd or hostile entry names and broken archives. The remaining
 * tests pin down when the archive is deleted: after entries that were unpacked, refused or failed
 * their checksum. It is kept after a failure on the writing side, such as a blocked folder or a
 * full disk, and when it holds only folders.
 */
#include "config_test_support.h"
#include "proxy/config.h"
#include "runtime/utf8.h"
#ifndef _WIN32
#include "test_mounts.h"  // Linux mount namespaces; this file also runs under Wine
#endif
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace korvane::proxy {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using testing::ZipSpec;

// Bytes that compress somewhat, like the core's data files.
std::string sample(size_t size, unsigned seed) {
  // The seed makes the bytes the same on every run, so sizes and contents that the tests expect
  // stay fixed.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // Two draws are taken per byte. In about one case in sixteen the byte is raw random; otherwise
  // it is one of 'a' to 'd'. The result has some repetition, so compression does something but not
  // everything.
  for (auto& byte : bytes) byte = static_cast<char>(generator() % 16 == 0 ? generator() : 'a' + generator() % 4);
  return bytes;
}

// Splits on newlines. A trailing newline adds no empty last line, and empty text gives an empty
// vector, which is what the test without an archive relies on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CoreArchive : public testing::TemporaryHome {
 protected:
  // The folder the archive is unpacked into; it does not exist until create makes it.
  fs::path target() const { return home_ / ".config" / "mihomo"; }
  // The code under test names the archive ./z.zip in its messages, so the fixture's working folder
  // is where it looks.
  fs::path archive() const { return work_ / "z.zip"; }
  // As the messages show it: UTF-8, with the system's separators.
  std::string shown(std::string_view relative) const {
    // text_path reads the UTF-8 name, make_preferred swaps '/' for the system separator and
    // path_text turns it back into UTF-8. For example, "rules/site.txt" comes out with backslashes
    // on Windows.
    return utf8::path_text((target() / utf8::text_path(relative)).make_preferred());
  }

  // An empty layout means no stub in front and no Zip64 records, as the stub test spells out.
  void put_archive(const std::vector<ZipSpec>& entries, const testing::ZipLayout& layout = {}) {
    write(archive(), testing::build_zip(entries, layout));
  }

  // Runs the constructor of every connect; its messages on standard error come back as lines.
  OpResult<YamlManager> create() {
    ::testing::internal::CaptureStderr();
    // Capture must start before create so that every message is caught; GetCapturedStderr below
    // ends the capture.
    auto manager = YamlManager::create();
    // Replaces the lines of any earlier call, so a test that connects twice checks only the second
    // connect.
    messages_ = lines_of(::testing::internal::GetCapturedStderr());
    // The result is returned even when it failed, so broken-archive tests can read its error.
    return manager;
  }

  // Deletion is checked through the exact message, because an archive that was never there and one
  // that was deleted both leave no file.
  bool deleted_archive() const {
    return std::find(messages_.begin(), messages_.end(), "成功删除文件: ./z.zip") != messages_.end();
  }

  std::vector<std::string> messages_;
};

// With no archive, create still succeeds and sets the path, but prints nothing and does not create
// the target folder.
TEST_F(CoreArchive, WithoutAnArchiveNothingIsPrintedAndOnlyThePathIsFixed) {
  auto manager = create();
  ASSERT_TRUE(manager) << manager.error();
  EXPECT_EQ(manager->path, config_path().string());
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(fs::exists(target()));
}

// The stored, folder and deflated entries pin the full order of messages, from the count through
// each entry to the single deletion at the end.
TEST_F(CoreArchive, PrintsEveryStepAndDeletesTheArchiveOnceAfterTheLastEntry) {
  put_archive({{.name = "geoip.dat", .data = "abc", .method = 8},
               {.name = "rules/", .data = ""},
               {.name = "rules/site.txt", .data = "hello", .method = 0}});
  ASSERT_TRUE(create());
  const std::string geoip = shown("geoip.dat");
  const std::string rules = shown("rules");
  const std::string site = shown("rules/site.txt");
  // The folder entry "rules/" is shown as "rules", without its slash. Its directory is created
  // before site.txt checks that same folder as its parent. The sizes are those of the unpacked
  // data: 3 bytes for "abc" even though it was deflated.
  EXPECT_THAT(
      messages_,
      ElementsAre("正在使用的压缩文件路径: ./z.zip", "解压目标目录: " + target().string(), "压缩包内文件数量: 3",
                  "开始处理第 1 个文件，共 3 个文件", "成功获取文件: geoip.dat", "目标路径: " + geoip,
                  "确保父目录存在: " + target().string(), "尝试创建文件: " + geoip, "开始复制文件内容到 " + geoip,
                  "成功复制 3 字节到 " + geoip, "成功解压文件 " + geoip + "，大小: 3 字节", "完成处理文件: " + geoip,
                  "开始处理第 2 个文件，共 3 个文件", "成功获取文件: rules/", "目标路径: " + rules,
                  "检测到目录: " + rules, "成功创建目录 " + rules, "开始处理第 3 个文件，共 3 个文件",
                  "成功获取文件: rules/site.txt", "目标路径: " + site, "确保父目录存在: " + rules,
                  "尝试创建文件: " + site, "开始复制文件内容到 " + site, "成功复制 5 字节到 " + site,
                  "成功解压文件 " + site + "，大小: 5 字节", "完成处理文件: " + site, "正在尝试删除文件: ./z.zip",
                  "成功删除文件: ./z.zip"));
  EXPECT_EQ(read(target() / "geoip.dat"), "abc");
  EXPECT_EQ(read(target() / "rules" / "site.txt"), "hello");
  EXPECT_FALSE(fs::exists(archive()));
}

// method is the ZIP compression method number the entry is built with; descriptor says whether it
// is built with a data descriptor.
struct MethodCase {
  std::string name;
  uint16_t method;
  bool descriptor;
};

// Makes gtest print only the case name, not every field, in failure output.
void PrintTo(const MethodCase& method, std::ostream* out) { *out << method.name; }

class EntryMethods : public CoreArchive, public ::testing::WithParamInterface<MethodCase> {};

// A 300000-byte entry, an empty one and a one-byte one cover the size edge cases. The empty entry
// must still leave a file.
TEST_P(EntryMethods, AreUnpackedByteForByte) {
  const std::string big = sample(300'000, 7);
  put_archive({{.name = "country.mmdb", .data = big, .method = GetParam().method, .descriptor = GetParam().descriptor},
               {.name = "empty.txt", .data = "", .method = GetParam().method, .descriptor = GetParam().descriptor},
               {.name = "small.txt", .data = "x", .method = GetParam().method, .descriptor = GetParam().descriptor}});
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "country.mmdb"), big);
  EXPECT_TRUE(fs::exists(target() / "empty.txt"));
  EXPECT_EQ(read(target() / "empty.txt"), "");
  EXPECT_EQ(read(target() / "small.txt"), "x");
  // The size in the message is the unpacked one, 300000, whatever the method.
  EXPECT_THAT(messages_, Contains("成功解压文件 " + shown("country.mmdb") + "，大小: 300000 字节"));
  EXPECT_TRUE(deleted_archive());
}

// The lambda turns each case name into the test name, for example
// Zip/EntryMethods.AreUnpackedByteForByte/Bzip2.
INSTANTIATE_TEST_SUITE_P(Zip, EntryMethods,
                         ::testing::Values(MethodCase{"Stored", 0, false}, MethodCase{"Deflate", 8, false},
                                           MethodCase{"Bzip2", 12, false}, MethodCase{"Zstandard", 93, false},
                                           MethodCase{"StoredWithDescriptor", 0, true},
                                           MethodCase{"DeflateWithDescriptor", 8, true}),
                         [](const auto& info) { return info.param.name; });

// error is the text expected after the 1-based entry index in the failure message.
struct RefusedCase {
  std::string name;
  uint16_t method;
  uint16_t flags;
  std::string error;
};

void PrintTo(const RefusedCase& refused, std::ostream* out) { *out << refused.name; }

class RefusedEntries : public CoreArchive, public ::testing::WithParamInterface<RefusedCase> {};

// The refused entry sits between two good ones, so the test shows the loop moves on. The refused
// entry never reaches the "got file" step and leaves no file.
TEST_P(RefusedEntries, AreSkippedWhileTheOthersAreUnpacked) {
  put_archive({{.name = "a.txt", .data = "first", .method = 8},
               {.name = "refused.bin", .data = sample(1000, 3), .method = GetParam().method, .flags = GetParam().flags},
               {.name = "c.txt", .data = "third", .method = 0}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("获取压缩包内第 2 个文件失败: " + GetParam().error));
  EXPECT_THAT(messages_, Not(Contains("成功获取文件: refused.bin")));
  EXPECT_FALSE(fs::exists(target() / "refused.bin"));
  EXPECT_EQ(read(target() / "a.txt"), "first");
  EXPECT_EQ(read(target() / "c.txt"), "third");
  // Retrying cannot make a refused entry readable, so it does not keep the archive.
  EXPECT_TRUE(deleted_archive());
}

// The Encrypted cases set flag 1 on deflated and stored data. The others use methods the reader
// refuses, and the method number is echoed in the error, for example 14 in "Unsupported ZIP
// compression method (14)".
INSTANTIATE_TEST_SUITE_P(Zip, RefusedEntries,
                         ::testing::Values(RefusedCase{"Encrypted", 8, 1, "Passphrase required for this entry"},
                                           RefusedCase{"EncryptedStored", 0, 1, "Passphrase required for this entry"},
                                           RefusedCase{"Lzma", 14, 0, "Unsupported ZIP compression method (14)"},
                                           RefusedCase{"Xz", 95, 0, "Unsupported ZIP compression method (95)"},
                                           RefusedCase{"Ppmd", 98, 0, "Unsupported ZIP compression method (98)"},
                                           RefusedCase{"Deflate64", 9, 0, "Unsupported ZIP compression method (9)"}),
                         [](const auto& info) { return info.param.name; });

// Reuses MethodCase, but here descriptor only picks the data size.
class CrcMismatch : public CoreArchive, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(CrcMismatch, FailsTheCopyAfterEveryByteWasWritten) {
  // 200000 bytes in the large case, 100 bytes otherwise.
  const std::string data = sample(GetParam().descriptor ? 200'000 : 100, 11);
  // The stored CRC is forced to a value that does not match the data.
  put_archive({{.name = "bad.dat", .data = data, .method = GetParam().method, .crc = 0x12345678}});
  ASSERT_TRUE(create());
  const std::string output = shown("bad.dat");
  // The checksum is checked only after the data has been read through, so every byte is already on
  // disk when the copy fails. That is why the file holds all of the data and no success line
  // appears. The entry still finishes, and the archive is deleted because retrying would fail
  // again.
  EXPECT_THAT(messages_, Contains("复制文件到 " + output + " 失败: Invalid checksum"));
  EXPECT_THAT(messages_, Contains("完成处理文件: " + output));
  EXPECT_THAT(messages_, Not(Contains(HasSubstr("成功复制"))));
  EXPECT_EQ(read(target() / "bad.dat"), data);
  EXPECT_TRUE(deleted_archive());
}

// The flag picks a large entry instead of a small one here.
INSTANTIATE_TEST_SUITE_P(Zip, CrcMismatch,
                         ::testing::Values(MethodCase{"SmallDeflate", 8, false}, MethodCase{"LargeDeflate", 8, true},
                                           MethodCase{"Stored", 0, false}, MethodCase{"Bzip2", 12, false},
                                           MethodCase{"Zstandard", 93, false}),
                         [](const auto& info) { return info.param.name; });

// "a\\b\\" uses backslashes as separators and still makes a/b. With no file entry, the archive is
// neither deleted nor reported as missing.
TEST_F(CoreArchive, AnArchiveOfFoldersOnlyIsUnpackedAndStays) {
  put_archive({{.name = "a/"}, {.name = "a\\b\\"}, {.name = "c/d/"}});
  ASSERT_TRUE(create());
  EXPECT_TRUE(fs::is_directory(target() / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(target() / "c" / "d"));
  EXPECT_TRUE(fs::exists(archive()));
  EXPECT_THAT(messages_, Not(Contains(HasSubstr("删除"))));
  EXPECT_THAT(messages_, Not(Contains(HasSubstr("./z.zip 不存在"))));
}

// name is only the test name.
struct NameCase {
  std::string name;
  std::string stored;  // bytes of the stored name
  uint16_t flags;
  std::string shown;   // stored name as printed
  std::string output;  // path below the target folder
};

void PrintTo(const NameCase& name, std::ostream* out) { *out << name.name; }

class EntryNames : public CoreArchive, public ::testing::WithParamInterface<NameCase> {};

// Each stored name is printed as decoded and written at its cleaned-up path under the target
// folder.
TEST_P(EntryNames, LandBelowTheTargetFolderUnderTheirOrdinaryComponents) {
  put_archive({{.name = GetParam().stored, .data = "payload", .method = 8, .flags = GetParam().flags}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("成功获取文件: " + GetParam().shown));
  EXPECT_THAT(messages_, Contains("目标路径: " + shown(GetParam().output)));
  EXPECT_EQ(read(target() / utf8::text_path(GetParam().output)), "payload");
  // Nothing was written anywhere else: the home holds only the target's tree and .kvn.
  for (const auto& item : fs::recursive_directory_iterator(root_)) {
    const std::string path = item.path().string();
    EXPECT_TRUE(path.starts_with(target().string()) || path.starts_with(work_.string()) ||
                path.starts_with((home_ / ".kvn").string()) || item.path() == home_ / ".config" ||
                item.path() == home_ || item.path() == work_)
        << path;
  }
}

// The cleaning drops drive prefixes, roots, "." and ".." components. For example,
// "a/../../b/./c.dat" keeps a, b and c.dat, giving a/b/c.dat, and "d:evil.dat" loses "d:". Names
// without flag 0x0800 are read as code page 437, so even UTF-8 bytes come out as other characters,
// as the Utf8BytesWithoutFlag case shows. A name is cut at its first NUL for the output path but
// printed whole; the length-16 constructor keeps the NUL in the test data.
INSTANTIATE_TEST_SUITE_P(
    Zip, EntryNames,
    ::testing::Values(NameCase{"Backslashes", "bin\\sub\\file.dat", 0, "bin\\sub\\file.dat", "bin/sub/file.dat"},
                      NameCase{"DrivePrefix", "C:\\Windows\\evil.dat", 0, "C:\\Windows\\evil.dat", "Windows/evil.dat"},
                      NameCase{"DriveRelative", "d:evil.dat", 0, "d:evil.dat", "evil.dat"},
                      NameCase{"ParentComponents", "../../escape.dat", 0, "../../escape.dat", "escape.dat"},
                      NameCase{"InnerParents", "a/../../b/./c.dat", 0, "a/../../b/./c.dat", "a/b/c.dat"},
                      NameCase{"Absolute", "/etc/abs.dat", 0, "/etc/abs.dat", "etc/abs.dat"},
                      NameCase{"AbsoluteBackslash", "\\\\server\\share\\x.dat", 0, "\\\\server\\share\\x.dat",
                               "server/share/x.dat"},
                      NameCase{"CodePage437", "caf\x82-\x9b\xe1.txt", 0, "café-¢ß.txt", "café-¢ß.txt"},
                      NameCase{"Utf8Flagged", "数据/规则.dat", 0x0800, "数据/规则.dat", "数据/规则.dat"},
                      NameCase{"Utf8BytesWithoutFlag", "\xc3\xa9.txt", 0, "├⌐.txt", "├⌐.txt"},
                      NameCase{"CutAtNul", std::string("kept.dat\0ignored", 16), 0,
                               std::string("kept.dat\0ignored", 16), "kept.dat"}),
    [](const auto& info) { return info.param.name; });

// A trailing backslash marks a folder just as a slash does, and the later entry lands inside it.
TEST_F(CoreArchive, ANameEndingInABackslashIsAFolder) {
  put_archive({{.name = "dir\\"}, {.name = "dir\\f.txt", .data = "f"}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("检测到目录: " + shown("dir")));
  EXPECT_EQ(read(target() / "dir" / "f.txt"), "f");
}

// The older, longer content must be fully replaced by "new", with no tail left behind. cache.db is
// not in the archive and stays.
TEST_F(CoreArchive, ReplacesFormerFilesAndKeepsFilesTheArchiveDoesNotHold) {
  write(target() / "geoip.dat", "an older and longer content");
  write(target() / "cache.db", "kept");
  put_archive({{.name = "geoip.dat", .data = "new", .method = 93}});
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "geoip.dat"), "new");
  EXPECT_EQ(read(target() / "cache.db"), "kept");
}

// A plain file named blocked stands where the second entry needs a folder. The parent creation
// fails, but the first and last entries are still unpacked. The archive stays byte for byte, so
// the next connect can retry.
TEST_F(CoreArchive, AFailureOnTheWritingSideKeepsTheArchiveForTheNextConnect) {
  write(target() / "blocked", "a file where the archive wants a folder");
  put_archive({{.name = "first.dat", .data = "1"},
               {.name = "blocked/inner.dat", .data = "2"},
               {.name = "last.dat", .data = "3"}});
  const std::string before = read(archive());
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains(HasSubstr("创建父目录 " + shown("blocked") + " 失败: ")));
  EXPECT_EQ(read(target() / "first.dat"), "1");
  EXPECT_EQ(read(target() / "last.dat"), "3");
  EXPECT_EQ(read(archive()), before);
  EXPECT_THAT(messages_, Not(Contains(HasSubstr("删除"))));
}

// A folder entry blocked by a file fails and keeps the archive, even though the file entry after
// it succeeds.
TEST_F(CoreArchive, AFolderThatCannotBeCreatedKeepsTheArchive) {
  write(target() / "taken", "a file");
  put_archive({{.name = "taken/"}, {.name = "file.dat", .data = "x"}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains(HasSubstr("创建目录 " + shown("taken") + " 失败: ")));
  EXPECT_TRUE(fs::exists(archive()));
}

// A folder where the file entry should go makes creating the file fail with the system's text.
TEST_F(CoreArchive, AFileThatCannotBeCreatedKeepsTheArchive) {
  fs::create_directories(target() / "folder.dat");
  put_archive({{.name = "folder.dat", .data = "x"}, {.name = "ok.dat", .data = "y"}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("创建文件 " + shown("folder.dat") + " 失败: Is a directory"));
  EXPECT_EQ(read(target() / "ok.dat"), "y");
  EXPECT_TRUE(fs::exists(archive()));
}

// A full disk, played by /dev/full behind the output path: writes fail with ENOSPC.
TEST_F(CoreArchive, AFullDiskWhileCopyingKeepsTheArchive) {
  fs::create_directories(target());
  // The output path is opened through the link, so writes go to /dev/full. 100000 bytes are enough
  // for a write to fail during the copy itself.
  fs::create_symlink("/dev/full", target() / "large.dat");
  put_archive({{.name = "large.dat", .data = sample(100'000, 2), .method = 8}, {.name = "ok.dat", .data = "ok"}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("复制文件到 " + shown("large.dat") + " 失败: No space left on device"));
  EXPECT_EQ(read(target() / "ok.dat"), "ok");
  EXPECT_TRUE(fs::exists(archive()));
  // No deletion is even attempted.
  EXPECT_THAT(messages_, Not(Contains(HasSubstr("删除"))));
}

TEST_F(CoreArchive, AFullDiskWhileFlushingKeepsTheArchive) {
  fs::create_directories(target());
  // Four bytes are small enough to be held back by buffering, so the copy reports success and the
  // failure only shows when the file is flushed.
  fs::create_symlink("/dev/full", target() / "small.dat");
  put_archive({{.name = "small.dat", .data = "tiny"}, {.name = "ok.dat", .data = "ok"}});
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("成功复制 4 字节到 " + shown("small.dat")));
  EXPECT_THAT(messages_, Contains("刷新文件 " + shown("small.dat") + " 失败: No space left on device"));
  // The entry is still finished after the flush failure, yet the archive is kept.
  EXPECT_THAT(messages_, Contains("完成处理文件: " + shown("small.dat")));
  EXPECT_TRUE(fs::exists(archive()));
}

// A real full disk under the data folder: the entries that do not fit fail, and the archive stays
// whole, so that the next connect, with room again, unpacks every entry.
#ifndef _WIN32
TEST_F(CoreArchive, AFullDiskKeepsTheArchiveUntilAConnectWithRoomUnpacksItAll) {
  // Skips where mount namespaces are not available, for the reason given.
  if (const auto reason = testing::mounts_unavailable()) GTEST_SKIP() << *reason;
  // A 256 KiB disk mounted over .config, so the target folder lies on it.
  testing::SmallDisk disk(home_ / ".config", 256 * 1024);
  const std::string large = sample(200'000, 3);
  put_archive({{.name = "first.dat", .data = "first"},
               {.name = "large.dat", .data = large, .method = 8},
               {.name = "last.dat", .data = "last"}});
  const std::string before = read(archive());
  // The target folder is made before the disk is filled, so it is file space that runs out, not
  // room for the folder.
  fs::create_directories(target());
  // After filling, the 5-byte first entry still fits but the 200000-byte one does not.
  disk.fill(64 * 1024);
  ASSERT_TRUE(create());
  EXPECT_THAT(messages_, Contains("复制文件到 " + shown("large.dat") + " 失败: No space left on device"));
  EXPECT_EQ(read(target() / "first.dat"), "first");
  EXPECT_EQ(read(archive()), before);
  EXPECT_THAT(messages_, Not(Contains(HasSubstr("删除"))));

  // With room again, the unchanged archive is unpacked in full by the second connect, which then
  // deletes it.
  disk.release();
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "first.dat"), "first");
  EXPECT_EQ(read(target() / "large.dat"), large);
  EXPECT_EQ(read(target() / "last.dat"), "last");
  EXPECT_TRUE(deleted_archive());
  EXPECT_FALSE(fs::exists(archive()));
}
#endif

// Three layouts are covered: bytes in front of the archive, Zip64 records, and both. Each connect
// unpacks what was put there just before.
TEST_F(CoreArchive, ReadsArchivesWithAStubInFrontAndInZip64Form) {
  put_archive({{.name = "a.dat", .data = "stub", .method = 8}, {.name = "b.dat", .data = "b", .method = 12}},
              {.prefix = "MZ a self-extracting stub", .zip64 = false});
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "a.dat"), "stub");
  put_archive({{.name = "a.dat", .data = "wide", .method = 93}, {.name = "b.dat", .data = "b2"}}, {.zip64 = true});
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "a.dat"), "wide");
  EXPECT_EQ(read(target() / "b.dat"), "b2");
  put_archive({{.name = "c.dat", .data = "both"}}, {.prefix = "stub", .zip64 = true});
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "c.dat"), "both");
}

TEST_F(CoreArchive, ReadsAnArchiveMadeByTheZipTool) {
  const fs::path source = root_ / "source";
  write(source / "geosite.dat", sample(50'000, 5));
  write(source / "sub" / "nested.txt", "nested");
  // Builds the archive with the zip command line, then appends an entry read from standard input,
  // which zip names "-". The test therefore needs zip on the PATH.
  const std::string command = "cd '" + source.string() + "' && zip -qr '" + archive().string() + "' . && " +
                              "printf 'piped' | zip -q '" + archive().string() + "' -";
  // Any failure of the shell command stops the test here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(create());
  EXPECT_EQ(read(target() / "geosite.dat"), read(source / "geosite.dat"));
  EXPECT_EQ(read(target() / "sub" / "nested.txt"), "nested");
  EXPECT_EQ(read(target() / "-"), "piped");
  EXPECT_FALSE(fs::exists(archive()));
}

// bytes is the whole content of the archive file.
struct BrokenCase {
  std::string name;
  std::string bytes;
  std::string error;  // a prefix of the error
};

void PrintTo(const BrokenCase& broken, std::ostream* out) { *out << broken.name; }

class BrokenArchives : public CoreArchive, public ::testing::WithParamInterface<BrokenCase> {};

// A broken archive fails the constructor with the reader's error and leaves the archive untouched.
// is_empty needs the target folder to exist, so the folder is created before the archive is
// opened. Only the two lines printed before opening appear.
TEST_P(BrokenArchives, FailTheConstructorAndStayAsTheyWere) {
  write(archive(), GetParam().bytes);
  auto manager = create();
  ASSERT_FALSE(manager);
  EXPECT_TRUE(manager.error().starts_with(GetParam().error)) << manager.error();
  EXPECT_EQ(read(archive()), GetParam().bytes);
  EXPECT_TRUE(fs::is_empty(target()));
  EXPECT_THAT(messages_, ElementsAre("正在使用的压缩文件路径: ./z.zip", "解压目标目录: " + target().string()));
}

// Built once when the program starts; the broken cases below are cut from it.
const std::string GOOD =
    testing::build_zip({{.name = "a.dat", .data = sample(5000, 1), .method = 8}, {.name = "b.dat", .data = "b"}});

// DirectoryCut removes the 18 bytes just before the last 22, taking a piece of the central
// directory while keeping the end record. HugeCount overwrites the 4 bytes that start 12 bytes
// before the end, inside that record.
INSTANTIATE_TEST_SUITE_P(
    Zip, BrokenArchives,
    ::testing::Values(BrokenCase{"Empty", "", "invalid Zip archive: "},
                      BrokenCase{"Garbage", sample(100'000, 9), "invalid Zip archive: "},
                      BrokenCase{"TruncatedEnd", GOOD.substr(0, GOOD.size() - 5), "invalid Zip archive: "},
                      BrokenCase{"TruncatedHalf", GOOD.substr(0, GOOD.size() / 2), "invalid Zip archive: "},
                      BrokenCase{"DirectoryCut", GOOD.substr(0, GOOD.size() - 40) + GOOD.substr(GOOD.size() - 22),
                                 "invalid Zip archive: "},
                      BrokenCase{"HugeCount",
                                 GOOD.substr(0, GOOD.size() - 12) + std::string("\xff\xfe\xff\xfe", 4) +
                                     GOOD.substr(GOOD.size() - 8),
                                 "invalid Zip archive: "}),
    [](const auto& info) { return info.param.name; });

TEST_F(CoreArchive, EntriesWithBrokenDataAreSkippedOneByOne) {
  std::string bytes = testing::build_zip(
      {{.name = "a.dat", .data = sample(5000, 1), .method = 8}, {.name = "b.dat", .data = "intact"}});
  // The local header of a.dat is 30 bytes plus 5 for its name, so offset 40 lies 5 bytes into its
  // deflated data.
  bytes[40] = '\x7f';  // inside the deflate data of the first entry
  bytes[41] = '\x00';
  write(archive(), bytes);
  ASSERT_TRUE(create());
  // Only a.dat fails while copying; b.dat after it is still unpacked.
  EXPECT_THAT(messages_, Contains(HasSubstr("复制文件到 " + shown("a.dat") + " 失败: ")));
  EXPECT_EQ(read(target() / "b.dat"), "intact");
}

// A folder at the archive path fails create with the system's error text, given unprefixed.
TEST_F(CoreArchive, AnArchiveThatIsAFolderFailsWithTheSystemsError) {
  fs::create_directories(archive());
  auto manager = create();
  ASSERT_FALSE(manager);
  EXPECT_EQ(manager.error(), "Is a directory");
}

TEST_F(CoreArchive, ATargetFolderThatCannotBeCreatedFailsWithTheSystemsError) {
  // With .config a plain file, the target folder cannot be created. The error comes back as the
  // system's text and the archive is kept.
  write(home_ / ".config", "a file in place of the folder");
  put_archive({{.name = "a.dat", .data = "a"}});
  auto manager = create();
  ASSERT_FALSE(manager);
  EXPECT_EQ(manager.error(), "Not a directory");
  EXPECT_TRUE(fs::exists(archive()));
}

}  // namespace
}  // namespace korvane::proxy
