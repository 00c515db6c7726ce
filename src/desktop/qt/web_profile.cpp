/*
 * Builds the named, disk-backed web engine profile for the windows. Storage and cache go under the
 * "webview" folder of app_data_dir. The app scheme is answered by an AssetSchemeHandler over the
 * given lookup. The bridge script is added to every top-frame document.
 */
#include "desktop/qt/web_profile.h"

#include "desktop/qt/bridge_script.h"

#include <QStandardPaths>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace korvane::desktop {

std::filesystem::path app_data_dir(const std::string& identifier) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(base.toStdString()) / identifier;
}

QWebEngineProfile* make_web_profile(const std::string& identifier, AssetSchemeHandler::Lookup assets, QObject* parent) {
  // Giving the profile a name makes it a disk-based profile rather than an off-the-record one.
  auto* profile = new QWebEngineProfile(QString::fromStdString(identifier), parent);
  const std::filesystem::path folder = app_data_dir(identifier) / "webview";
  profile->setPersistentStoragePath(QString::fromStdString(folder.string()));
  profile->setCachePath(QString::fromStdString((folder / "cache").string()));
  // Session cookies are also written to disk.
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  // The handler is a child of the profile and is freed with it.
  profile->installUrlSchemeHandler(APP_SCHEME, new AssetSchemeHandler(std::move(assets), profile));

  QWebEngineScript bridge;
  bridge.setName(QStringLiteral("korvane-bridge"));
  bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world lets the page's own scripts see what the bridge script defines; subframes get
  // no bridge.
  bridge.setWorldId(QWebEngineScript::MainWorld);
  bridge.setRunsOnSubFrames(false);
  bridge.setSourceCode(bridge_script(APP_ORIGIN));
  profile->scripts()->insert(bridge);
  return profile;
}

}  // namespace korvane::desktop
