// Running code while this process can open only a few more file descriptors, or none at all.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace korvane::testing {

// UndefinedBehaviorSanitizer checks an object's dynamic type by reading its vtable through a pipe
// of its own; with no descriptor left, every such check reports a fault that is not there. Tests
// that take every descriptor skip themselves under it.
#if defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
#define KORVANE_TYPE_CHECKS_NEED_DESCRIPTORS
#endif
#endif
#ifdef KORVANE_TYPE_CHECKS_NEED_DESCRIPTORS
inline constexpr bool TYPE_CHECKS_NEED_DESCRIPTORS = true;
#else
inline constexpr bool TYPE_CHECKS_NEED_DESCRIPTORS = false;
#endif
inline constexpr const char* TYPE_CHECKS_NEED_DESCRIPTORS_SKIP =
    "the sanitizer's type checks need a free descriptor, and this test leaves none";

// Runs `code` while exactly `spare` more descriptors can be opened.
inline void with_spare_descriptors(int spare, const std::function<void()>& code) {
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit lowered = saved;
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
  ::setrlimit(RLIMIT_NOFILE, &lowered);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;) taken.push_back(fd);
  for (int freed = 0; freed < spare && !taken.empty(); ++freed) {
    ::close(taken.back());
    taken.pop_back();
  }
  code();
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

inline void without_free_descriptors(const std::function<void()>& code) { with_spare_descriptors(0, code); }

}  // namespace korvane::testing
