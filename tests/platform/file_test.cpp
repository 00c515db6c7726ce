#include "platform/file.h"

#include "temporary_folder_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class FileTest : public korvane::testing::TemporaryFolderTest {};

// The old text is longer than what is written, so any part of it left after the new bytes would
// show in the final read.
TEST_F(FileTest, CreateEmptiesAFileThatIsThereAndWritesFromItsStart) {
  const fs::path path = folder_ / "out.dat";
  std::ofstream(path) << "a much longer old content";
  auto file = File::create(path);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(write_all(*file, "new"));
  // The second write carries on where the first ended, giving "new bytes" rather than overwriting
  // from the start.
  ASSERT_TRUE(write_all(*file, " bytes"));
  ASSERT_TRUE(file->close());
  std::ifstream written(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "new bytes");
}

TEST_F(FileTest, ReadAtGivesTheBytesFromAnOffsetAndNothingPastTheEnd) {
  const fs::path path = folder_ / "in.dat";
  std::ofstream(path) << "0123456789";
  auto file = File::open_for_reading(path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->size(), 10u);
  std::string buffer(4, '\0');
  EXPECT_EQ(file->read_at(3, buffer), 4u);
  EXPECT_EQ(buffer, "3456");
  // From offset 8 of 10 bytes only 2 remain, so the count is 2 and only the buffer's first two
  // bytes are compared; the rest still hold the earlier read.
  EXPECT_EQ(file->read_at(8, buffer), 2u);
  EXPECT_EQ(buffer.substr(0, 2), "89");
  // An offset at or past the end gives zero bytes rather than an error.
  EXPECT_EQ(file->read_at(10, buffer), 0u);
  EXPECT_EQ(file->read_at(1000, buffer), 0u);
}

// The core archive is read through a file that may be deleted while it is open.
TEST_F(FileTest, AFileOpenForReadingStaysReadableAfterItIsDeleted) {
  const fs::path path = folder_ / "z.zip";
  std::ofstream(path) << "archive bytes";
  auto file = File::open_for_reading(path);
  ASSERT_TRUE(file) << file.error();
  // Removing the name leaves the open descriptor able to read the data until it is closed.
  fs::remove(path);
  std::string buffer(13, '\0');
  EXPECT_EQ(file->read_at(0, buffer), 13u);
  EXPECT_EQ(buffer, "archive bytes");
}

TEST_F(FileTest, FailuresAreTheSystemsText) {
  fs::create_directories(folder_ / "folder");
  std::ofstream(folder_ / "plain") << "x";
  EXPECT_EQ(File::open_for_reading(folder_ / "absent").error(), "No such file or directory");
  EXPECT_EQ(File::create(folder_ / "absent" / "out.dat").error(), "No such file or directory");
  // Creating over a folder, or below a plain file, fails with the system's text for each case.
  EXPECT_EQ(File::create(folder_ / "folder").error(), "Is a directory");
  EXPECT_EQ(File::create(folder_ / "plain" / "out.dat").error(), "Not a directory");
  // Opening a folder for reading succeeds; only the read from it fails.
  auto folder = File::open_for_reading(folder_ / "folder");
  ASSERT_TRUE(folder) << folder.error();
  std::string buffer(4, '\0');
  EXPECT_EQ(folder->read_at(0, buffer).error(), "Is a directory");
}

TEST_F(FileTest, AFullDeviceFailsTheWriteWithTheSystemsText) {
  // Opening /dev/full succeeds but every write to it fails for lack of space, which reaches the
  // write error without filling a disk.
  auto file = File::create("/dev/full");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(write_all(*file, "bytes").error(), "No space left on device");
}

TEST_F(FileTest, MetadataIsReadableForWhatExistsAndCanBeReached) {
  fs::create_directories(folder_ / "folder");
  std::ofstream(folder_ / "plain") << "x";
  EXPECT_TRUE(metadata_readable(folder_ / "plain"));
  EXPECT_TRUE(metadata_readable(folder_ / "folder"));
  EXPECT_FALSE(metadata_readable(folder_ / "absent"));
  // A path below a plain file cannot be reached, so its metadata cannot be read.
  EXPECT_FALSE(metadata_readable(folder_ / "plain" / "below"));
}

}  // namespace
}  // namespace korvane::platform
