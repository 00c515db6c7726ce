#include "desktop/commands/framework_commands.h"
#include "desktop/qt/shell.h"

namespace korvane::desktop {

void add_shell_commands(CommandTable& table) {
  table["plugin:shell|open"] = [](const Invocation& call, const UrlScope*) {
    auto path = string_arg(call, "path");
    if (!path) return call.reject(path.error());
    auto with = call.args().find("with");
    if (with != call.args().end() && !with->is_null()) {
      return call.reject("opening with a chosen program is not supported; the system's default handler opens addresses");
    }
    auto opened = open_externally(*path);
    if (!opened) return call.reject(opened.error());
    call.resolve(nullptr);
  };
}

}  // namespace korvane::desktop
