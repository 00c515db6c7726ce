// The running desktop application: its windows, the commands pages may invoke, events to the
// pages, and the context it was built from. Created by Builder; lives until the process ends.
#pragma once

#include "desktop/data/app_context.h"
#include "desktop/data/command.h"
#include "desktop/data/invocation.h"
#include "desktop/formats/ico_decoder.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QWebEngineProfile;

namespace korvane::desktop {

class Window;

// Runs the program's own commands (see run_from_table); false means "not mine", so that the page
// is told the command does not exist. Called on the main thread.
using InvokeHandler = std::function<bool(const Invocation&)>;

class App {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Creates the windows of the manifest, calls the setup hook once the loop runs, and serves
  // events until the last window has closed. Returns the exit code.
  int run();

  // Main thread only. Null when no window has that label (not created yet, or closed).
  Window* get_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Sends an event with a JSON payload to the listeners of every window, or of one window.
  // Callable from any thread.
  void emit(std::string event, Json payload);
  OpResult<void> emit_to(std::string_view label, std::string event, Json payload);

  const AppContext& context() const { return context_; }
  // A copy of the built-in icon of the application's windows.
  RgbaImage default_window_icon() const;

  // Main thread only.
  Window* create_window(const WindowConfig& config);

  // Called on the main thread when a window shows another document than before (a reload
  // included), with that document; with an empty one when the window has closed.
  using DocumentShown = std::function<void(const std::string& window_label, const std::string& document)>;
  void on_document_shown(DocumentShown listener);

 private:
  friend class Builder;
  using SetupHook = std::function<OpResult<void>(App&)>;

  // `commands` are the framework's own, run after the permission check with the granted scope.
  App(AppContext context, InvokeHandler handler, SetupHook setup, CommandTable commands, std::set<std::string> families,
      bool open_links_externally);

  void dispatch(const Invocation& invocation, bool from_app_origin);
  void note_document(const std::string& label, const std::string& document);
  void forget_window(const std::string& label);

  AppContext context_;
  InvokeHandler handler_;
  SetupHook setup_;
  CommandTable commands_;
  std::set<std::string> families_;  // "window", "http", ...: those whose commands this app answers
  bool open_links_externally_;
  QWebEngineProfile* profile_ = nullptr;
  std::map<std::string, QPointer<Window>, std::less<>> windows_;
  std::map<std::string, std::string, std::less<>> documents_;  // the document each window shows
  std::vector<DocumentShown> document_listeners_;
};

}  // namespace korvane::desktop
