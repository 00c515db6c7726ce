#include "platform/task_kill.h"

#include "system_error.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace korvane::platform {
namespace {

// How long a forcibly ended process may take to go away before taskkill returns anyway.
constexpr int GONE_WAIT_MS = 5000;

// The executable's file name; an executable replaced or deleted since it started still counts.
std::string image_name_of(const std::string& pid) {
  std::error_code error;
  std::string target = std::filesystem::read_symlink("/proc/" + pid + "/exe", error).string();
  if (error) return {};
  constexpr std::string_view deleted = " (deleted)";
  if (target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return std::filesystem::path(target).filename().string();
}

bool owned_by_this_user(const std::string& pid) {
  struct stat info{};
  return ::stat(("/proc/" + pid).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

// Through a pidfd, so that a process id reused meanwhile is never hit.
void force_end(int pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
    pollfd gone{pidfd, POLLIN, 0};
    ::poll(&gone, 1, GONE_WAIT_MS);
  }
  ::close(pidfd);
}

}  // namespace

OpResult<> taskkill_image(std::string_view image_name) {
  std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
  // A /proc without the process file system lists no process: ending none there would report
  // cores as ended that still run.
  if (!processes || ::access("/proc/self", F_OK) != 0) return op_error(system_error_text(errno));
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(processes.get())) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    if (owned_by_this_user(pid) && image_name_of(pid) == image_name) force_end(std::atoi(pid.c_str()));
  }
  return {};
}

}  // namespace korvane::platform
