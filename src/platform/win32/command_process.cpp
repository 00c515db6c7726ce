#include "platform/command_process.h"

#include "hidden_process.h"
#include "system_error.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>

namespace korvane::platform {

struct CommandProcess::Native {
  explicit Native(HANDLE process) : process(process) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() { CloseHandle(process); }
  HANDLE process;
};

namespace {

// The one report of a wait of the system's thread pool: whether it timed out.
using WaitSignal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// The pool's callback only sends the signal, through a reference of its own that it releases;
// it never touches the registration, which belongs to the task that registered the wait.
void CALLBACK signal_wait(void* context, BOOLEAN timed_out) {
  const std::unique_ptr<std::shared_ptr<WaitSignal>> signal(static_cast<std::shared_ptr<WaitSignal>*>(context));
  (*signal)->try_send(asio::error_code(), timed_out != FALSE);
}

}  // namespace

CommandProcess::CommandProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CommandProcess::CommandProcess(CommandProcess&&) noexcept = default;
CommandProcess::~CommandProcess() = default;

OpResult<CommandProcess> start_command(const std::string& program, const std::vector<std::string>& arguments) {
  // The program is named by its full path, so nothing is searched for, and started itself: the
  // line only carries the arguments, each quoted as the program's start-up code reads them back.
  const std::wstring path = to_wide(program);
  std::wstring line = quote_argument(path);
  for (const auto& argument : arguments) line += L" " + quote_argument(to_wide(argument));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return op_error(last_error_text());
  auto started = start_hidden(path, std::move(line), null_device);
  CloseHandle(null_device);
  if (!started) return std::unexpected(started.error());
  return CommandProcess(std::make_unique<CommandProcess::Native>(*started));
}

asio::awaitable<ProcessWait> wait_for_process(CommandProcess& process, std::chrono::steady_clock::duration limit) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  const DWORD timeout = static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 0, INFINITE - 1));
  // One wait of the system's thread pool for the end or the time-out; no thread is held meanwhile.
  // The registration is written by the call below before this task reads it, and only this task
  // unregisters it, after the signal: the callback may run before the call returns, and then
  // leaves its signal in the channel for the receive below.
  auto signal = std::make_shared<WaitSignal>(co_await asio::this_coro::executor, 1);
  auto* callback_reference = new std::shared_ptr<WaitSignal>(signal);  // freed by the callback, run once
  HANDLE registration = nullptr;
  if (!RegisterWaitForSingleObject(&registration, process.native_->process, &signal_wait, callback_reference, timeout,
                                   WT_EXECUTEONLYONCE)) {
    const std::string failure = last_error_text();
    delete callback_reference;
    co_return ProcessWait{WaitOutcome::failed, failure};
  }
  const auto [error, timed_out] = co_await signal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  // Returns at once; the system frees the registration once the callback has returned.
  UnregisterWait(registration);
  if (error) co_return ProcessWait{WaitOutcome::failed, error.message()};
  if (timed_out) co_return ProcessWait{WaitOutcome::timed_out, {}};
  co_return ProcessWait{WaitOutcome::ended, {}};
}

}  // namespace korvane::platform
