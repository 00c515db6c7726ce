/*
 * Lets the page open an address with the system's default handler, but only web, mail and phone
 * addresses. The shell command reads the path argument and refuses any chosen program, then calls
 * open_externally, which checks the prefix list, parses the address strictly and asks the desktop
 * services to open it, returning an error that names the address at each failing step.
 */
#include "desktop/shell.h"

#include <QDesktopServices>
#include <QUrl>

#include <array>

namespace korvane::desktop {

bool opens_externally(std::string_view address) {
  static constexpr std::array<std::string_view, 4> PREFIXES{"http://", "https://", "mailto:", "tel:"};
  for (std::string_view prefix : PREFIXES) {
    if (address.starts_with(prefix) && address.size() > prefix.size()) return true;
  }
  return false;
}

OpResult<void> open_externally(std::string_view address) {
  if (!opens_externally(address)) return op_error("not allowed to open " + std::string(address));
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
  if (!url.isValid()) return op_error("not a valid address: " + std::string(address));
  if (!QDesktopServices::openUrl(url)) return op_error("the system could not open " + std::string(address));
  return {};
}

void add_shell_commands(CommandTable& table) {
  table["plugin:shell|open"] = [](const Invocation& call, const UrlScope*) {
    auto path = string_arg(call, "path");
    if (!path) return call.reject(path.error());
    auto with = call.args().find("with");
    // A "with" key that is absent or null is ignored; any other value rejects the call before
    // anything is opened.
    if (with != call.args().end() && !with->is_null()) {
      return call.reject("opening with a chosen program is not supported; the system's default handler opens " + *path);
    }
    auto opened = open_externally(*path);
    if (!opened) return call.reject(opened.error());
    call.resolve(nullptr);
  };
}

}  // namespace korvane::desktop
