/*
 * Registers the app family's commands: the package version and name, the Qt runtime version and
 * the configured identifier. Also holds string_arg, the reader of required string arguments that
 * the other families share.
 */
#include "desktop/commands/framework_commands.h"
#include "desktop/qt/app.h"

#include <QtGlobal>

namespace korvane::desktop {

OpResult<std::string> string_arg(const Invocation& invocation, const char* key) {
  const Json& args = invocation.args();
  auto found = args.find(key);
  // A null value counts as missing and gets the same missing-key text as an absent key.
  if (found == args.end() || found->is_null()) {
    return op_error("invalid args `" + std::string(key) + "` for command `" + invocation.command() + "`: command " +
                    invocation.command() + " missing required key " + key);
  }
  // The found kind is nlohmann's type name, e.g. "found number".
  if (!found->is_string()) {
    return op_error("invalid args `" + std::string(key) + "` for command `" + invocation.command() +
                    "`: invalid type: expected a string, found " + found->type_name());
  }
  return found->get<std::string>();
}

void add_app_commands(CommandTable& table) {
  table["plugin:app|version"] = CommandFunction(
      [](const Invocation& call) -> CommandResult { return call.app().context().package.version_text; });
  table["plugin:app|name"] =
      CommandFunction([](const Invocation& call) -> CommandResult { return call.app().context().package.name; });
  table["plugin:app|framework_version"] =
      CommandFunction([](const Invocation&) -> CommandResult { return std::string(qVersion()); });
  table["plugin:app|identifier"] =
      CommandFunction([](const Invocation& call) -> CommandResult { return call.app().context().config.identifier; });
}

}  // namespace korvane::desktop
