// Unpacking of the core archive against Debian's bsdtar on the same deflate archive of about
// 50 MB, the two taking turns round by round; the ratio is the median of the rounds' ratios of
// bsdtar's time to ours, so above 1 is faster than bsdtar. The archive is made in the run by
// Debian's zip from generated data that compresses about as well as a program does.
// `--quick` runs it once on a small archive, only to show that it still works.

#include "bench_support.h"
#include "proxy/config.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using korvane::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "archive bench: %s\n", what.c_str());
  std::exit(1);
}

// Bytes shaped like a program's: runs of literals with a skewed distribution, between copies of
// earlier stretches, so that deflate finds both matches and uneven literals.
std::string generated_bytes(size_t size, uint64_t seed) {
  uint64_t state = seed;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    for (uint64_t n = 1 + next() % 24; n > 0; --n) {
      const uint64_t r = next();
      bytes.push_back(static_cast<char>((r & 0xFF) & ((r >> 8) | 0x3C)));  // skewed towards fewer bits
    }
    const size_t distance = 1 + next() % 8192;
    const size_t length = 4 + next() % 40;
    if (distance > bytes.size()) continue;
    const size_t from = bytes.size() - distance;
    for (size_t i = 0; i < length; ++i) bytes.push_back(bytes[from + i]);
  }
  bytes.resize(size);
  return bytes;
}

int run(const std::vector<std::string>& arguments, const fs::path& folder) {
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The archive: a program, a second large file and a few small ones, as the core archive holds.
fs::path make_archive(const fs::path& folder, size_t program_size) {
  const fs::path content = folder / "content";
  fs::create_directories(content / "ui");
  std::ofstream(content / "kvn.exe", std::ios::binary) << generated_bytes(program_size, 1);
  std::ofstream(content / "geoip.dat", std::ios::binary) << generated_bytes(program_size / 4, 2);
  for (int i = 0; i < 20; ++i) {
    std::ofstream(content / "ui" / ("part" + std::to_string(i) + ".js"), std::ios::binary)
        << generated_bytes(30000, 3 + i);
  }
  const fs::path archive = folder / "core.zip";
  if (run({"/usr/bin/zip", "-q", "-r", "-6", archive.string(), "."}, content) != 0)
    fail("zip could not make the archive");
  fs::remove_all(content);
  return archive;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Ours: "./z.zip" in the working folder, unpacked into the home folder's .config/mihomo. The
// archive is a hard link, since the unpacking deletes it. Its progress lines go to the null device.
double ours(const fs::path& archive, const fs::path& work) {
  const fs::path home = work / "home";
  fs::remove_all(home);
  fs::create_directories(home);
  fs::remove(work / "z.zip");
  fs::create_hard_link(archive, work / "z.zip");
  setenv("HOME", home.c_str(), 1);
  fs::current_path(work);
  const int console = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  const auto start = Clock::now();
  const auto unpacked = korvane::proxy::extract_core_archive();
  const double seconds = seconds_since(start);
  dup2(console, STDERR_FILENO);
  close(console);
  close(null);
  if (!unpacked) fail("the unpacking failed: " + unpacked.error());
  return seconds;
}

double bsdtar(const fs::path& archive, const fs::path& work) {
  const fs::path target = work / "bsdtar";
  fs::remove_all(target);
  fs::create_directories(target);
  const auto start = Clock::now();
  if (run({"/usr/bin/bsdtar", "-xf", archive.string(), "-C", target.string()}, work) != 0) fail("bsdtar failed");
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = korvane::bench::quick_run(argc, argv);
  const int rounds = quick ? 1 : 5;
  char pattern[] = "/tmp/korvane-archive-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("mkdtemp");
  const fs::path work = pattern;
  const fs::path archive = make_archive(work, quick ? (size_t{4} << 20) : (size_t{96} << 20));
  std::printf("archive: %.1f MB, deflate; median of %d alternating rounds\n",
              static_cast<double>(fs::file_size(archive)) / 1e6, rounds);

  std::vector<double> our_times, their_times, ratios;
  for (int round = 0; round < rounds; ++round) {
    their_times.push_back(bsdtar(archive, work));
    our_times.push_back(ours(archive, work));
    ratios.push_back(their_times.back() / our_times.back());
  }
  fs::current_path("/");
  fs::remove_all(work);
  std::printf("unpacking: %.0f ms; bsdtar: %.0f ms\n", median(our_times) * 1000, median(their_times) * 1000);
  std::printf("speed relative to bsdtar: %.2f, rounds %s (goal >= 0.9)\n", median(ratios),
              korvane::bench::spread(ratios).c_str());
  return 0;
}
