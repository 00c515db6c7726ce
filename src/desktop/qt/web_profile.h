// The web profile of the application's windows: kept on disk under the user's data folder, so
// that local storage outlives the process, with the app's scheme and the bridge script in place.
#pragma once

#include "desktop/qt/asset_scheme.h"

#include <QWebEngineProfile>

#include <filesystem>
#include <string>

namespace korvane::desktop {

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share here) joined with the identifier.
std::filesystem::path app_data_dir(const std::string& identifier);

QWebEngineProfile* make_web_profile(const std::string& identifier, AssetSchemeHandler::Lookup assets, QObject* parent);

}  // namespace korvane::desktop
