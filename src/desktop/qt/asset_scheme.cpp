/*
 * Serves the application's pages under its own URL scheme. register_app_scheme declares the scheme
 * to the web engine, and app_url turns an asset path into a page address at APP_ORIGIN.
 * AssetSchemeHandler answers each request by passing the decoded path to its lookup function. It
 * replies with the found asset's bytes, typed by mime_type from the path of the file actually
 * served.
 */
#include "desktop/qt/asset_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <array>
#include <utility>

namespace korvane::desktop {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(APP_SCHEME);
  // Host syntax gives addresses a host part, which requestStarted checks against APP_HOST.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

std::string app_url(std::string_view path) {
  // Only one leading slash is dropped, so "/app.js" and "app.js" give the same address.
  if (path.starts_with('/')) path.remove_prefix(1);
  // A folder's index page is addressed as the folder, as a web server would: the shell page then
  // opens at "/", which the pages' router knows, and not at a path that no route matches.
  static constexpr std::string_view INDEX = "index.html";
  if (path == INDEX || path.ends_with("/index.html")) path.remove_suffix(INDEX.size());
  return std::string(APP_ORIGIN) + "/" + std::string(path);
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> TYPES{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  // An extension counts only when its dot comes after the last slash, so "a.b/readme" has none.
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view extension = path.substr(dot);
    for (const auto& [ext, type] : TYPES) {
      // The comparison is exact and case-sensitive, so ".PNG" matches nothing here.
      if (ext == extension) return type;
    }
  }
  // This covers a missing extension and one not in the table.
  return "application/octet-stream";
}

AssetSchemeHandler::AssetSchemeHandler(Lookup lookup, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), lookup_(std::move(lookup)) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // Requests for any other host get not found.
  if (url.host() != QLatin1String(APP_HOST)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  std::string path = url.path(QUrl::FullyDecoded).toStdString();
  if (path.empty()) path = "/";
  std::optional<Served> asset = lookup_(path);
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The buffer is a child of the job, so it is freed with the job.
  auto* body = new QBuffer(job);
  body->setData(QByteArray(asset->bytes.data(), static_cast<qsizetype>(asset->bytes.size())));
  body->open(QIODevice::ReadOnly);
  // The type follows the file served, which a fallback makes an HTML page.
  const std::string_view type = mime_type(asset->path);
  job->reply(QByteArray(type.data(), static_cast<qsizetype>(type.size())), body);
}

}  // namespace korvane::desktop
