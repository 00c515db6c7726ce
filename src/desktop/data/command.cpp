/*
 * Dispatches a call to its handler and answers it: functions run inline and answer at once, while
 * tasks are spawned on an executor and answer from their coroutine.
 */
#include "desktop/data/command.h"

#include "runtime/runtime.h"

namespace korvane::desktop {
namespace {

// The Invocation is taken by value so the call's shared state stays alive in the coroutine frame
// until the answer is sent.
asio::awaitable<void> answer_when_done(CommandTask task, Invocation call) {
  try {
    // The task is created inside the try, so an exception thrown while creating or awaiting it
    // becomes a rejection of the call.
    auto running = task(call);
    call.answer(co_await std::move(running));
  } catch (const std::exception& failure) {
    call.answer(op_error(command_failed(call, failure)));
  }
}

}  // namespace

CommandResult no_value(const OpResult<void>& done) {
  if (!done) return op_error(done.error());
  return Json();
}

void run_command(const CommandHandler& handler, const Invocation& call) {
  run_command(handler, call, runtime::executor());
}

void run_command(const CommandHandler& handler, const Invocation& call, const asio::any_io_executor& tasks) {
  if (const auto* task = std::get_if<CommandTask>(&handler)) {
    // Returns at once after spawning; the answer comes later from answer_when_done.
    runtime::spawn(tasks, answer_when_done(*task, call));
    return;
  }
  try {
    call.answer(std::get<CommandFunction>(handler)(call));
  } catch (const std::exception& failure) {
    call.answer(op_error(command_failed(call, failure)));
  }
}

bool run_from_table(const CommandTable& table, const Invocation& call) {
  return run_from_table(table, call, runtime::executor());
}

bool run_from_table(const CommandTable& table, const Invocation& call, const asio::any_io_executor& tasks) {
  auto found = table.find(call.command());
  if (found == table.end()) return false;
  run_command(found->second, call, tasks);
  return true;
}

std::string command_failed(const Invocation& call, const std::exception& failure) {
  return "Command " + call.command() + " failed: " + failure.what();
}

}  // namespace korvane::desktop
