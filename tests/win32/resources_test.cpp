// korvane.exe's Windows resources, read back from a linked executable through the system's own
// resource and version calls, as Windows' Explorer and its loader read them.
#include "execution_manifest.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace korvane::testing {
namespace {

// An empty block stands for "no version resource": the size query returned 0, or the read failed.
std::vector<BYTE> version_block() {
  const std::wstring file = std::filesystem::path(KORVANE_RESOURCES_EXE).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<BYTE> block(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// The query path uses language 0000 and code page 04b0 (1200), the same translation the version
// test checks.
std::string version_text(std::vector<BYTE>& block, const std::wstring& name) {
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), (L"\\StringFileInfo\\000004b0\\" + name).c_str(), reinterpret_cast<void**>(&text),
                      &length)) {
    return "<missing>";
  }
  // The length returned counts the terminating nul, so it is dropped. "3.0.3" comes back as 6 and
  // gives 5 characters.
  return utf8(std::wstring_view(text, length > 0 ? length - 1 : 0));
}

// The module's resources, without running it.
class ResourceFile {
 public:
  // Loaded as data and as an image resource, so none of the executable's code runs. module_ is
  // null if the load fails.
  ResourceFile()
      : module_(LoadLibraryExW(std::filesystem::path(KORVANE_RESOURCES_EXE).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Returns an empty string when no resource of that type and id exists; otherwise it copies the
  // resource's bytes.
  std::string bytes(const wchar_t* type, int id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    const void* data = LockResource(LoadResource(module_, found));
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

TEST(WindowsResources, TheVersionResourceIsThreeZeroSixWhileItsTextEntriesSayThreeZeroThree) {
  auto block = version_block();
  ASSERT_FALSE(block.empty()) << "no version resource";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD holds two version words, high then low: 3,0 and 6,0 make 3.0.6.0.
  EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileVersionLS, (6u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, (3u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionLS, (6u << 16) | 0u);

  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // Language 0 and code page 1200 are what the "000004b0" path in version_text relies on.
  EXPECT_EQ(translation->language, 0) << "language-neutral";
  EXPECT_EQ(translation->code_page, 1200) << "Unicode";

  const std::map<std::string, std::string> expected = {{"FileVersion", "3.0.3"},
                                                       {"ProductVersion", "3.0.3"},
                                                       {"ProductName", "korvane"},
                                                       {"FileDescription", "korvane"},
                                                       {"CompanyName", "korvane"}};
  for (const auto& [name, text] : expected) {
    // The names are ASCII, so widening each char one by one gives the right UTF-16 name.
    EXPECT_EQ(version_text(block, std::wstring(name.begin(), name.end())), text) << name;
  }
}

TEST(WindowsResources, TheExecutionManifestAsksForAdministratorAndCommonControlsSix) {
  const std::string manifest = ResourceFile().bytes(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST, id 1
  ASSERT_FALSE(manifest.empty()) << "no manifest resource";
  expect_administrator_and_common_controls_six(manifest);
}

TEST(WindowsResources, TheIconHoldsSixImagesFromThirtyTwoToTwoHundredFiftySixPixels) {
  const std::string group = ResourceFile().bytes(MAKEINTRESOURCEW(14), 1);  // RT_GROUP_ICON, id 1
  ASSERT_GE(group.size(), 6u) << "no icon group";
  // The group starts with a 6-byte header whose little-endian image count is at bytes 4 and 5.
  // Then comes one 14-byte entry per image, its width in the first byte. Six images make 6 + 84 =
  // 90 bytes.
  const auto count = static_cast<uint8_t>(group[4]) | static_cast<uint8_t>(group[5]) << 8;
  ASSERT_EQ(count, 6);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) {
    const int width = static_cast<uint8_t>(group[6 + 14 * i]);
    widths.push_back(width == 0 ? 256 : width);  // 0 stands for 256
  }
  // The widths are compared in the order the group stores its entries, not sorted.
  EXPECT_EQ(widths, (std::vector<int>{32, 16, 24, 48, 64, 256}));
}

}  // namespace
}  // namespace korvane::testing
