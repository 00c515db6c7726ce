// The one shape of a command handler: from the call to its answer, a JSON result or the error
// text that rejects the page's promise. A handler that waits (on the network, a process, a timer)
// is a coroutine on the shared runtime; the others run on the main thread. Handlers never answer
// the call themselves: `run_command` does, once, with what they return.
#pragma once

#include "desktop/data/invocation.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <variant>

namespace korvane::desktop {

using CommandResult = OpResult<Json>;
using CommandFunction = std::function<CommandResult(const Invocation&)>;
using CommandTask = std::function<asio::awaitable<CommandResult>(Invocation)>;
using CommandHandler = std::variant<CommandFunction, CommandTask>;

// The commands of one family, by name.
using CommandTable = std::unordered_map<std::string, CommandHandler>;

// A result without a value: null for the page, or the error text.
CommandResult no_value(const OpResult<void>& done);

// Runs the handler and answers the call with its result; a task is started on the runtime and
// answers when it ends. A handler that throws rejects the call with the failure's text.
void run_command(const CommandHandler& handler, const Invocation& call);

// The same with the task started on `tasks`: on a strand, tasks begin in the order of their calls.
void run_command(const CommandHandler& handler, const Invocation& call, const asio::any_io_executor& tasks);

// Runs the table's handler of the call's command; false when the table has none.
bool run_from_table(const CommandTable& table, const Invocation& call);

// The same with the table's tasks started on `tasks`.
bool run_from_table(const CommandTable& table, const Invocation& call, const asio::any_io_executor& tasks);

// The rejection text of a call whose handling threw.
std::string command_failed(const Invocation& call, const std::exception& failure);

}  // namespace korvane::desktop
