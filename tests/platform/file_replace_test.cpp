/*
 * Tests replace_file, which gives a path a whole new content: it creates a missing file, replaces
 * a longer one entirely while keeping its permission bits, and on failure keeps the target as it
 * was and returns the system's error text.
 */
#include "platform/file_replace.h"

#include "temporary_folder_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public korvane::testing::TemporaryFolderTest {
 protected:
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts what the folder holds, so a temporary file left beside the target shows up as a second
  // entry.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {})); }
};

TEST_F(ReplaceFile, CreatesAMissingFile) {
  ASSERT_TRUE(replace_file(folder_ / "config.yaml", "a: 1\n"));
  EXPECT_EQ(read(folder_ / "config.yaml"), "a: 1\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFile, ReplacesTheWholeFileAndKeepsItsPermissions) {
  const fs::path target = folder_ / "config.yaml";
  // The old content is longer than the new, so any tail of it left behind would show in the read.
  std::ofstream(target) << "a much longer old content than the new one\n";
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(replace_file(target, "new\n"));
  EXPECT_EQ(read(target), "new\n");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFile, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  const fs::path target = folder_ / "taken";
  // A folder with something in it stands at the target's name, so it cannot be replaced by a file;
  // afterwards the folder must still be there and must be the folder's only entry.
  fs::create_directories(target / "inner");
  const auto result = replace_file(target, "bytes");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFile, AMissingFolderIsTheSystemsError) {
  const auto result = replace_file(folder_ / "absent" / "config.yaml", "bytes");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

}  // namespace
}  // namespace korvane::platform
