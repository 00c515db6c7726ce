// A folder of the fuzzing process's own for the files an input writes, removed at exit. It lies
// on the memory file system when there is one: the product syncs what it writes, and on a disk
// those syncs would cost more than everything else an input does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path make_scratch_folder(const std::string& name) {
  static std::filesystem::path folder;
  const std::string parent = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = parent + "/korvane-fuzz-" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}
