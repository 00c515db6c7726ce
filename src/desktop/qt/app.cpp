/*
 * Implements App. It builds the web profile that serves packaged assets and creates windows, each
 * with a Bridge that routes page calls into dispatch. It also records which document each window
 * shows, broadcasts events, and tears down in order. dispatch sends commands without the "plugin:"
 * prefix to the program's handler, for app-origin pages only. Prefixed ones must pass the ACL
 * check and then run from the framework's table with the scope that check granted. A closing
 * window feeds forget_window, which notifies the document listeners and quits the event loop when
 * no window is left.
 */
#include "desktop/qt/app.h"

#include "desktop/data/asset_store.h"
#include "desktop/data/command_permission.h"
#include "desktop/qt/asset_scheme.h"
#include "desktop/qt/bridge.h"
#include "desktop/qt/main_thread.h"
#include "desktop/qt/shell.h"
#include "desktop/qt/web_profile.h"
#include "desktop/qt/window.h"
#include "runtime/console.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdlib>

namespace korvane::desktop {
namespace {

// For "plugin:http|fetch" the family is "http".
constexpr std::string_view FRAMEWORK_PREFIX = "plugin:";

std::string not_allowed(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

WindowOptions window_options(const WindowConfig& config) {
  return WindowOptions{
      .label = std::string(config.label),
      .title = std::string(config.title),
      .url = app_url(config.url),
      .width = static_cast<int>(config.width),
      .height = static_cast<int>(config.height),
      .resizable = config.resizable,
      .maximizable = config.maximizable,
      .decorations = config.decorations,
      .visible = config.visible,
      .focus = config.focus,
      .always_on_top = config.always_on_top,
      .skip_taskbar = config.skip_taskbar,
      .center = config.center,
      .zoom_hotkeys_enabled = config.zoom_hotkeys_enabled,
  };
}

}  // namespace

App::App(AppContext context, InvokeHandler handler, SetupHook setup, CommandTable commands,
         std::set<std::string> families, bool open_links_externally)
    : context_(std::move(context)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      commands_(std::move(commands)),
      families_(std::move(families)),
      open_links_externally_(open_links_externally) {
  // An unknown path and an asset that fails to expand both give nullopt; only the failure is
  // logged.
  profile_ = make_web_profile(
      std::string(context_.config.identifier),
      [this](std::string_view path) -> std::optional<AssetSchemeHandler::Served> {
        const Asset* asset = resolve_asset(context_.assets.table, path);
        if (!asset) return std::nullopt;
        auto bytes = expand_asset(*asset);
        if (!bytes) {
          console::err_line("cannot serve " + std::string(asset->path) + ": " + bytes.error());
          return std::nullopt;
        }
        // The response is named by the asset's stored path rather than the requested one.
        return AssetSchemeHandler::Served{std::string(asset->path), std::move(*bytes)};
      },
      nullptr);
}

// Windows, and the pages in them, are deleted before the profile they were created with.
App::~App() {
  // A QPointer whose window is already gone yields null, and deleting null does nothing.
  for (auto& [label, window] : windows_) delete window.data();
  windows_.clear();
  delete profile_;
  // The web engine shuts down with the Qt application that the builder made; only then has it
  // written to disk what the pages stored just before the end, such as a login.
  delete QCoreApplication::instance();
}

int App::run() {
  for (const WindowConfig& config : context_.config.windows) {
    if (config.create) create_window(config);
  }
  // A zero-delay timer fires once exec has started, so setup runs with the manifest's windows made
  // and the loop running.
  QTimer::singleShot(0, [this] {
    if (!setup_) return;
    if (auto done = setup_(*this); !done) {
      console::err_line("the application's setup failed: " + done.error());
      // std::exit ends the process here without running App's destructor.
      std::exit(101);
    }
  });
  return QCoreApplication::exec();
}

Window* App::create_window(const WindowConfig& config) {
  const std::string label(config.label);
  // The callback captures this, which holds because the destructor deletes every window first.
  auto* bridge = new Bridge(*this, label, APP_ORIGIN, [this](const Invocation& invocation, bool from_app_origin) {
    dispatch(invocation, from_app_origin);
  });
  auto* window = new Window(window_options(config), *profile_, bridge);
  windows_[label] = window;
  if (open_links_externally_) {
    // A link aimed at a new window leaves the application for the system's handler.
    QObject::connect(&window->page(), &QWebEnginePage::newWindowRequested, [](QWebEngineNewWindowRequest& request) {
      const std::string address = request.requestedUrl().toString(QUrl::FullyEncoded).toStdString();
      // Addresses that opens_externally refuses are dropped here.
      if (!opens_externally(address)) return;
      if (auto opened = open_externally(address); !opened) console::err_line(opened.error());
    });
  }
  // The label is captured by value, since the window is gone by the time forget_window runs.
  QObject::connect(window, &Window::closed, [this, label] { forget_window(label); });
  return window;
}

void App::on_document_shown(DocumentShown listener) { document_listeners_.push_back(std::move(listener)); }

// A document makes its calls with a token of its own, so the first call of a new one tells that
// the window's earlier document is gone.
void App::note_document(const std::string& label, const std::string& document) {
  // A first call from "main" with document "d1" adds it and notifies; another "d1" returns early;
  // "d2" after a reload replaces it and notifies again.
  auto [shown, added] = documents_.try_emplace(label, document);
  if (!added && shown->second == document) return;
  shown->second = document;
  for (const DocumentShown& listener : document_listeners_) listener(label, document);
}

void App::forget_window(const std::string& label) {
  windows_.erase(label);
  documents_.erase(label);
  // Listeners get an empty document for a closed window.
  for (const DocumentShown& listener : document_listeners_) listener(label, {});
  // The application ends with its last window.
  if (windows_.empty()) QCoreApplication::quit();
}

RgbaImage App::default_window_icon() const {
  const IconImage& icon = context_.default_window_icon;
  // Copies the context's icon bytes into an image the caller owns.
  return RgbaImage{icon.width, icon.height, std::vector<uint8_t>(icon.rgba.begin(), icon.rgba.end())};
}

Window* App::get_window(std::string_view label) const {
  auto found = windows_.find(label);
  // QPointer turns null once the window is destroyed, so a destroyed window reads as absent even
  // before forget_window erases it.
  return found == windows_.end() ? nullptr : found->second.data();
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) {
    if (window) labels.push_back(label);
  }
  return labels;
}

void App::emit(std::string event, Json payload) {
  // Posted to the main thread because windows_ and the bridges are used only there; event and
  // payload move into the task.
  post_to_main([this, event = std::move(event), payload = std::move(payload)] {
    for (const auto& [label, window] : windows_) {
      if (window && window->bridge()) window->bridge()->emit_event(event, payload);
    }
  });
}

OpResult<void> App::emit_to(std::string_view label, std::string event, Json payload) {
  // Unlike emit this is not posted, so that a missing window can be reported to the caller.
  if (!on_main_thread()) return op_error("events to one window are sent from the main thread");
  Window* window = get_window(label);
  if (!window) return op_error("window not found: " + std::string(label));
  if (window->bridge()) window->bridge()->emit_event(event, payload);
  return {};
}

void App::dispatch(const Invocation& invocation, bool from_app_origin) {
  // Noted before any check, so even a refused call reports a new document.
  note_document(invocation.window_label(), invocation.document());
  const std::string& command = invocation.command();
  if (!command.starts_with(FRAMEWORK_PREFIX)) {
    // Pages of other origins get none of the program's commands either.
    if (!from_app_origin) {
      invocation.answer(op_error(not_allowed(command)));
    } else if (!handler_ || !handler_(invocation)) {
      invocation.answer(op_error(not_found(command)));
    }
    return;
  }
  const CommandCaller caller{from_app_origin ? Origin::Local : Origin::Remote, invocation.window_label(),
                             invocation.window_label()};
  // On refusal the ACL's own error text is passed to the page.
  auto granted = check_command(context_.acl, command, caller);
  if (!granted) {
    invocation.answer(op_error(granted.error()));
    return;
  }
  auto found = commands_.find(command);
  if (found == commands_.end()) {
    // For "plugin:http|fetch" this gives "http"; without a "|", find yields npos and the rest of
    // the name is taken, so "plugin:foo" gives "foo".
    const std::string family = command.substr(FRAMEWORK_PREFIX.size(), command.find('|') - FRAMEWORK_PREFIX.size());
    invocation.answer(op_error(families_.contains(family)
                                   ? "Command " + command + " is granted but not implemented by the desktop framework"
                                   : not_found(command)));
    return;
  }
  // The permission's scope travels with the invocation, where check_url_scope can read it.
  run_command(found->second, invocation.granted(*granted));
}

}  // namespace korvane::desktop
