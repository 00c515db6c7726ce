#include "desktop/commands/framework_commands.h"

#include <QtGlobal>

namespace korvane::desktop {

OpResult<std::string> string_arg(const Invocation& invocation, const char* key) {
  const Json& args = invocation.args();
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) {
    return op_error("invalid args `" + std::string(key) + "` for command `" + invocation.command() +
                    "`: command " + invocation.command() + " missing required key " + key);
  }
  if (!found->is_string()) {
    return op_error("invalid args `" + std::string(key) + "` for command `" + invocation.command() +
                    "`: invalid type: expected a string, found " + found->type_name());
  }
  return found->get<std::string>();
}

void add_app_commands(CommandTable& table) {
  table["plugin:app|version"] = [](const Invocation& call, const UrlScope*) {
    call.resolve(call.app().context().package.version_text);
  };
  table["plugin:app|name"] = [](const Invocation& call, const UrlScope*) {
    call.resolve(call.app().context().package.name);
  };
  table["plugin:app|framework_version"] = [](const Invocation& call, const UrlScope*) {
    call.resolve(std::string(qVersion()));
  };
  table["plugin:app|identifier"] = [](const Invocation& call, const UrlScope*) {
    call.resolve(call.app().context().config.identifier);
  };
}

}  // namespace korvane::desktop
