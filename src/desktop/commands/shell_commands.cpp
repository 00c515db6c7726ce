/*
 * Registers the shell family's one command, "plugin:shell|open", which hands the page's `path` to
 * open_externally and answers null or the error text.
 */
#include "desktop/commands/framework_commands.h"
#include "desktop/qt/shell.h"

namespace korvane::desktop {
namespace {

CommandResult open_address(const Invocation& call) {
  auto path = string_arg(call, "path");
  if (!path) return op_error(path.error());
  auto with = call.args().find("with");
  // A `with` key set to null counts as absent, so only a real program choice is refused, and
  // nothing opens.
  if (with != call.args().end() && !with->is_null()) {
    return op_error("opening with a chosen program is not supported; the system's default handler opens addresses");
  }
  return no_value(open_externally(*path));
}

}  // namespace

void add_shell_commands(CommandTable& table) { table["plugin:shell|open"] = CommandFunction(open_address); }

}  // namespace korvane::desktop
