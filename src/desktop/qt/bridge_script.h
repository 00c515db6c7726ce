// The script put into every page of the application's origin at document creation: Qt's web
// channel client and the primitive window.__KORVANE_INTERNALS__ that the client module uses.
#pragma once

#include <QString>

#include <string>

namespace korvane::desktop {

QString bridge_script(const std::string& app_origin);

}  // namespace korvane::desktop
