#include "platform/file_lock.h"

#include "platform/file_read.h"
#include "temporary_folder_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public korvane::testing::TemporaryFolderTest {
 protected:
  bool free_now() {
    auto lock = FileLock::try_acquire(path());
    EXPECT_TRUE(lock) << lock.error();
    return lock && lock->has_value();
  }
  fs::path path() const { return folder_ / "instance.lock"; }
};

// A child process that holds the lock until it is killed; returns once it holds it.
pid_t child_holding(const fs::path& path) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = FileLock::acquire(path);
    if (!lock) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char mark = 0;
  EXPECT_EQ(::read(ready[0], &mark, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return child;
}

void kill_and_reap(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(FileLockTest, IsRefusedWhileHeldAndFreeOnceReleased) {
  {
    auto held = FileLock::try_acquire(path());
    ASSERT_TRUE(held && held->has_value());
    EXPECT_FALSE(free_now());
  }
  EXPECT_TRUE(free_now());
}

TEST_F(FileLockTest, AProcessThatDiedHoldingItLeavesItFree) {
  const pid_t child = child_holding(path());
  EXPECT_FALSE(free_now());
  kill_and_reap(child);
  EXPECT_TRUE(free_now());
}

// The proxy core is started by the instance and outlives it; the next start must still win.
TEST_F(FileLockTest, AProcessStartedWhileItWasHeldDoesNotKeepIt) {
  std::optional<FileLock> held;
  {
    auto acquired = FileLock::acquire(path());
    ASSERT_TRUE(acquired) << acquired.error();
    held.emplace(std::move(*acquired));
  }
  // The pipe closes in the child as it starts the program, so the read ends once it runs.
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(started[1]);
  char none = 0;
  EXPECT_EQ(::read(started[0], &none, 1), 0);
  ::close(started[0]);
  held.reset();
  EXPECT_TRUE(free_now());
  kill_and_reap(child);
}

TEST_F(FileLockTest, WriteReplacesWhatTheFileSaidForOthersToRead) {
  auto held = FileLock::acquire(path());
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(held->write("/tmp/a-much-longer-first-text"));
  ASSERT_TRUE(held->write("/tmp/second"));
  EXPECT_EQ(read_file(path()), "/tmp/second");
}

TEST_F(FileLockTest, AMissingFolderIsAnErrorWithTheSystemText) {
  auto lock = FileLock::try_acquire(folder_ / "missing" / "instance.lock");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().find("No such file or directory"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace korvane::platform
