// Unpacking any archive as "./z.zip" into a home folder of its own: no crash, nothing written
// outside the target folder, and the archive deleted only when a file was unpacked.
#include "proxy/config.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path g_work;
fs::path g_home;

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

void write_archive(const uint8_t* data, size_t size) {
  const int fd = ::open("z.zip", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<size_t>(written);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = make_scratch_folder("archive");
  g_work = root / "work";
  g_home = root / "home";
  fs::create_directory(g_work);
  fs::create_directory(g_home);
  // The unpacking reads "./z.zip" and the home folder; both stay the same for every input.
  if (chdir(g_work.c_str()) != 0 || setenv("HOME", g_home.c_str(), 1) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_archive(data, size);

  (void)korvane::proxy::extract_core_archive();

  // The working folder holds the archive or nothing; the home folder nothing but the target.
  for (const auto& entry : fs::directory_iterator(g_work)) {
    if (entry.path().filename() != "z.zip") std::abort();
  }
  if (!only_target_below(g_home)) std::abort();
  const bool unpacked_file = any_file_below(g_home / ".config" / "mihomo");
  const bool archive_kept = ::unlink("z.zip") == 0;
  if (!archive_kept && !unpacked_file) std::abort();
  fs::remove_all(g_home / ".config");
  return 0;
}
