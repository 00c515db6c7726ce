#include "platform/command_process.h"

#include "hidden_process.h"
#include "system_error.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace korvane::platform {

struct CommandProcess::Native {
  explicit Native(HANDLE process) : process(process) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  ~Native() { CloseHandle(process); }
  HANDLE process;
};

namespace {

struct WaitResult {
  bool timed_out = false;
  DWORD error = ERROR_SUCCESS;
};

// One wait of the system's thread pool for the process's end or the time-out, whichever comes
// first; its completion runs on the awaiting task's executor. No thread is held meanwhile, and
// nothing has to be cancelled: the system ends the wait itself.
template <class Handler>
struct PoolWait {
  static void CALLBACK done(void* self, BOOLEAN timed_out) {
    auto* wait = static_cast<PoolWait*>(self);
    UnregisterWait(wait->registration);  // from inside its own callback: returns at once
    wait->complete(WaitResult{timed_out != FALSE, ERROR_SUCCESS});
  }
  void complete(WaitResult result) {
    auto executor = asio::get_associated_executor(handler, work.get_executor());
    asio::post(executor, [handler = std::move(handler), result]() mutable { handler(result); });
    delete this;
  }
  Handler handler;
  asio::executor_work_guard<asio::associated_executor_t<Handler, asio::any_io_executor>> work;
  HANDLE registration = nullptr;
};

template <class Token>
auto async_wait_process(HANDLE process, DWORD timeout, Token&& token) {
  return asio::async_initiate<Token, void(WaitResult)>(
      [process, timeout](auto handler) {
        using Wait = PoolWait<decltype(handler)>;
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto* wait = new Wait{std::move(handler), std::move(work)};
        if (!RegisterWaitForSingleObject(&wait->registration, process, &Wait::done, wait, timeout,
                                         WT_EXECUTEONLYONCE)) {
          wait->complete(WaitResult{false, GetLastError()});
        }
      },
      token);
}

}  // namespace

CommandProcess::CommandProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CommandProcess::CommandProcess(CommandProcess&&) noexcept = default;
CommandProcess::~CommandProcess() = default;

OpResult<CommandProcess> start_command(const std::string& program, const std::vector<std::string>& arguments) {
  // `cmd /C` takes the rest of its line as the command. Without /S, a line that opens with a quote
  // loses its first and its last quote, so the whole line is wrapped in one more pair: what remains
  // is the program and its arguments, each quoted, whatever blanks or special characters they hold.
  std::wstring line = quote_argument(to_wide(program));
  for (const auto& argument : arguments) line += L" " + quote_argument(to_wide(argument));
  const std::wstring cmd = system_program(L"cmd.exe");
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return op_error(last_error_text());
  auto started = start_hidden(cmd, quote_argument(cmd) + L" /C \"" + line + L"\"", null_device);
  CloseHandle(null_device);
  if (!started) return std::unexpected(started.error());
  return CommandProcess(std::make_unique<CommandProcess::Native>(*started));
}

asio::awaitable<ProcessWait> wait_for_process(CommandProcess& process, std::chrono::steady_clock::duration limit) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  const DWORD timeout = static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 0, INFINITE - 1));
  const WaitResult result = co_await async_wait_process(process.native_->process, timeout, asio::use_awaitable);
  if (result.error != ERROR_SUCCESS) co_return ProcessWait{WaitOutcome::failed, system_error_text(result.error)};
  if (result.timed_out) co_return ProcessWait{WaitOutcome::timed_out, {}};
  co_return ProcessWait{WaitOutcome::ended, {}};
}

}  // namespace korvane::platform
