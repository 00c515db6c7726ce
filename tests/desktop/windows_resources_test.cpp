// Reads the generated Windows resource script and execution manifest back and checks what
// Windows will find in the executable.
#include "execution_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using korvane::testing::expect_administrator_and_common_controls_six;
using korvane::testing::xml_attributes;

// Read in binary so the file's bytes, line ends included, are compared as written.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Read once and shared by every test here.
const std::string& resource_script() {
  static const std::string TEXT = read_text(fs::path(KORVANE_WINDOWS_RESOURCES_DIR) / "korvane.rc");
  return TEXT;
}

// The `VALUE "name", "text"` entries of the string table.
std::map<std::string, std::string> string_values(const std::string& script) {
  // The text may not hold a quote; a name that appears twice keeps its last text.
  std::map<std::string, std::string> values;
  const std::regex value(R"re(VALUE\s+"([^"]+)"\s*,\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), value); it != std::sregex_iterator(); ++it) {
    values[(*it)[1]] = (*it)[2];
  }
  return values;
}

// Takes the rest of the first line that begins with `keyword`, or an empty string when none does;
// `keyword` goes into the pattern as it stands.
std::string statement(const std::string& script, const std::string& keyword) {
  std::smatch match;
  const std::regex line("\\n" + keyword + "\\s+([^\\n]+)");
  return std::regex_search(script, match, line) ? match[1].str() : "";
}

// The numeric version fields and the text entries carry different versions, and both are checked.
// Block 000004b0 is language 0 with code page 1200, which the Translation value repeats.
TEST(WindowsResources, VersionResourceIsNumericallyThreeZeroSixWithTextEntriesThreeZeroThree) {
  EXPECT_EQ(statement(resource_script(), "FILEVERSION"), "3,0,6,0");
  EXPECT_EQ(statement(resource_script(), "PRODUCTVERSION"), "3,0,6,0");
  EXPECT_NE(resource_script().find("BLOCK \"000004b0\""), std::string::npos) << "language-neutral, Unicode";
  EXPECT_NE(resource_script().find("VALUE \"Translation\", 0x0, 1200"), std::string::npos);
  const std::map<std::string, std::string> expected = {{"CompanyName", "korvane"},
                                                       {"FileDescription", "korvane"},
                                                       {"FileVersion", "3.0.3"},
                                                       {"ProductName", "korvane"},
                                                       {"ProductVersion", "3.0.3"}};
  EXPECT_EQ(string_values(resource_script()), expected);
}

TEST(WindowsResources, IconAndExecutionManifestResourcesNameExistingFiles) {
  std::smatch match;
  ASSERT_TRUE(std::regex_search(resource_script(), match, std::regex(R"re(\n1 ICON "([^"]+)")re")));
  EXPECT_EQ(fs::path(match[1].str()), fs::path(KORVANE_SOURCE_DIR) / "icons/icon.ico");
  EXPECT_TRUE(fs::exists(match[1].str()));
  // Resource type 24 is the manifest type, and ID 1 is the one an executable's own manifest uses.
  ASSERT_TRUE(std::regex_search(resource_script(), match, std::regex(R"re(\n1 24 "([^"]+)")re")));
  EXPECT_EQ(fs::path(match[1].str()).filename(), "korvane.exe.manifest");
  EXPECT_TRUE(fs::exists(match[1].str()));
}

TEST(WindowsResources, ExecutionManifestAsksForAdministratorAndCommonControlsSix) {
  const std::string xml = read_text(fs::path(KORVANE_WINDOWS_RESOURCES_DIR) / "korvane.exe.manifest");
  // The XML declaration has to come first, so only an exact prefix passes.
  ASSERT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
  expect_administrator_and_common_controls_six(xml);
  EXPECT_EQ(xml_attributes(xml, "assembly").at("manifestVersion"), "1.0");
}

}  // namespace
