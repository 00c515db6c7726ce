// The application's own URL scheme: its pages are served from the compiled-in asset store at the
// fixed origin APP_ORIGIN, so the origin (and with it the pages' local storage) never changes.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::desktop {

inline constexpr char APP_SCHEME[] = "korvane";
inline constexpr char APP_HOST[] = "localhost";
inline constexpr char APP_ORIGIN[] = "korvane://localhost";

// Must run before the Qt application object is created.
void register_app_scheme();

// The page address of an application path such as "index.html"; an index page is addressed as its
// folder ("index.html" opens at "/").
std::string app_url(std::string_view path);

// The content type served for a path, by its extension.
std::string_view mime_type(std::string_view path);

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  // What is served for a request path: the asset found (fallbacks included) with its expanded bytes.
  struct Served {
    std::string path;
    std::string bytes;
  };
  using Lookup = std::function<std::optional<Served>(std::string_view path)>;

  explicit AssetSchemeHandler(Lookup lookup, QObject* parent = nullptr);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  Lookup lookup_;
};

}  // namespace korvane::desktop
