// Unpacking any archive as "./z.zip" into a home folder of its own: no crash, nothing written
// outside the target folder, and the archive deleted only when a file was unpacked.
#include "proxy/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path g_root;

bool only_target_below(const fs::path& home) {
  for (const auto& entry : fs::directory_iterator(home)) {
    if (entry.path().filename() != ".config") return false;
  }
  for (const auto& entry : fs::directory_iterator(home / ".config")) {
    if (entry.path().filename() != "mihomo") return false;
  }
  return true;
}

bool any_file_below(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) std::abort();  // the unpacking makes folders and files only
    if (entry.is_regular_file()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/korvane-fuzz-archive-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_root = pattern;
  std::atexit([] { std::error_code ignored; fs::remove_all(g_root, ignored); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path work = g_root / "work";
  const fs::path home = g_root / "home";
  fs::remove_all(g_root / "work");
  fs::remove_all(home);
  fs::create_directories(work);
  fs::create_directories(home);
  {
    std::ofstream archive(work / "z.zip", std::ios::binary);
    archive.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (chdir(work.c_str()) != 0 || setenv("HOME", home.c_str(), 1) != 0) std::abort();

  (void)korvane::proxy::extract_core_archive();

  // The working folder holds the archive or nothing; the home folder nothing but the target.
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path().filename() != "z.zip") std::abort();
  }
  if (!only_target_below(home)) std::abort();
  const bool unpacked_file = any_file_below(home / ".config" / "mihomo");
  if (!fs::exists(work / "z.zip") && !unpacked_file) std::abort();
  if (chdir(g_root.c_str()) != 0) std::abort();
  return 0;
}
