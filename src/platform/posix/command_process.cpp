#include "platform/command_process.h"

#include "runtime/runtime.h"
#include "system_error.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

extern char** environ;

namespace korvane::platform {
namespace {

int pidfd_open(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The process reaped if it has ended, without waiting: its id, 0 while it runs, -1 on failure.
// A pidfd reported ready is no proof of the end: Asio hands a closed descriptor's registration to
// the next one registered, and a readiness still on its way for the earlier descriptor (or for its
// file, while a process being started holds a copy) then reaches the new one.
pid_t reap_if_ended(int pid) { return ::waitpid(pid, nullptr, WNOHANG); }

// Reaps a process whose wait gave up, once it ends by itself or is ended, so it leaves no zombie.
asio::awaitable<void> reap_when_ended(int pid, int pidfd) {
  asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, pidfd);
  for (;;) {
    const auto [error] = co_await watch.async_wait(asio::posix::stream_descriptor::wait_read,
                                                   asio::experimental::as_tuple(asio::use_awaitable));
    if (error || reap_if_ended(pid) != 0) co_return;
  }
}

// The process's end or the deadline, whichever comes first; run on a strand of its own. Asio's
// parallel group, once it has started both waits, signals cancellation to any that completed in the
// meantime: on other threads that completion could already have resumed this task and destroyed the
// timer or descriptor being signalled.
asio::awaitable<ProcessWait> wait_for_end(int pid, int pidfd, std::chrono::steady_clock::duration limit) {
  using asio::experimental::deferred;
  auto strand = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor watch(strand, pidfd);
  asio::steady_timer timer(strand, limit);
  std::optional<ProcessWait> outcome;
  while (!outcome) {
    // Each round waits for the same deadline; a readiness that finds the process running starts another.
    auto [order, watch_error, timer_error] =
        co_await asio::experimental::make_parallel_group(
            watch.async_wait(asio::posix::stream_descriptor::wait_read, deferred), timer.async_wait(deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 1) {
      outcome = ProcessWait{WaitOutcome::timed_out, {}};
    } else if (watch_error) {
      outcome = ProcessWait{WaitOutcome::failed, watch_error.message()};
    } else if (const pid_t reaped = reap_if_ended(pid); reaped < 0) {
      outcome = ProcessWait{WaitOutcome::failed, system_error_text(errno)};
    } else if (reaped > 0) {
      outcome = ProcessWait{WaitOutcome::ended, {}};
    }
  }
  watch.release();  // the descriptor stays with the process handle
  co_return *outcome;
}

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

// The process's id for waitpid, and its pidfd to wait on without holding a thread.
struct CommandProcess::Native {
  Native(int pid, int pidfd) : pid(pid), pidfd(pidfd) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() {
    if (reaped) {
      ::close(pidfd);
    } else {
      runtime::spawn(reap_when_ended(pid, pidfd));
    }
  }
  const int pid;
  const int pidfd;
  bool reaped = false;
};

CommandProcess::CommandProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CommandProcess::CommandProcess(CommandProcess&&) noexcept = default;
CommandProcess::~CommandProcess() = default;

OpResult<CommandProcess> start_command(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  // Like a process created without a console: its own session, default signals, output discarded,
  // and none of this process's descriptors.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  // The arguments are handed over as they are: no shell reads them.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
    return op_error(system_error_text(error));
  }
  const int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    // Without a handle the process could be neither awaited nor reaped: undo the start.
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return op_error(system_error_text(error));
  }
  return CommandProcess(std::make_unique<CommandProcess::Native>(pid, pidfd));
}

asio::awaitable<ProcessWait> wait_for_process(CommandProcess& process, std::chrono::steady_clock::duration limit) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // Named first: g++ 12 mishandles temporaries inside a co_await expression.
  auto waiting =
      asio::co_spawn(strand, wait_for_end(process.native_->pid, process.native_->pidfd, limit), asio::use_awaitable);
  const ProcessWait wait = co_await std::move(waiting);
  if (wait.outcome == WaitOutcome::ended) process.native_->reaped = true;
  co_return wait;
}

}  // namespace korvane::platform
