// A program started by its full path with its arguments, without a console window and with its
// output going to the null device, and the asynchronous wait for its end. No command interpreter
// stands between: nothing in a path or an argument is expanded, split or taken as an operator.
#pragma once

#include "op_result.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace korvane::platform {

enum class WaitOutcome { ended, timed_out, failed };

struct ProcessWait {
  WaitOutcome outcome;
  std::string error;  // the system's text when the wait failed
};

class CommandProcess;

// Starts `program`, a full path, so that nothing is searched for. Every argument (UTF-8 text
// without NUL) reaches the program exactly as given, whatever quotes, percent signs, blanks or
// other characters it holds. The error is the system's text for why the process could not be
// created, a missing program among them.
OpResult<CommandProcess> start_command(const std::string& program, const std::vector<std::string>& arguments);

// Waits for the process to end, at most for `limit`; no thread is held while it waits.
asio::awaitable<ProcessWait> wait_for_process(CommandProcess& process, std::chrono::steady_clock::duration limit);

// A started process. Dropping it releases the handle only: the process keeps running.
class CommandProcess {
 public:
  CommandProcess(CommandProcess&&) noexcept;
  CommandProcess& operator=(CommandProcess&&) = delete;
  ~CommandProcess();

 private:
  friend OpResult<CommandProcess> start_command(const std::string&, const std::vector<std::string>&);
  friend asio::awaitable<ProcessWait> wait_for_process(CommandProcess&, std::chrono::steady_clock::duration);

  struct Native;  // the system's handle of the process
  explicit CommandProcess(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace korvane::platform
