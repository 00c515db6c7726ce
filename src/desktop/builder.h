// Builds the desktop application: facilities, the command handler and the setup hook are
// registered first, then `build` turns an application context into the running App.
#pragma once

#include "desktop/qt/app.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvane::desktop {

class Builder {
 public:
  // Main thread; the later start's argument list and working folder.
  using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
  // Main thread, once the event loop runs and the manifest's windows exist. A failure ends the
  // process with exit code 101.
  using SetupHook = std::function<OpResult<void>(App&)>;

  // A later start of the program hands over to the running one and ends with exit code 0.
  Builder& single_instance(SecondInstanceCallback on_second_start);
  // The HTTP client offered to the pages ("plugin:http|...").
  Builder& http_client();
  // Opening addresses in the system's default handler ("plugin:shell|open", new-window links).
  Builder& shell();
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Creates the Qt application from the process's own arguments, the web profile and the
  // facilities. Call once, on the main thread, before anything else of Qt. A later start of a
  // single-instance application does not return from here.
  OpResult<std::unique_ptr<App>> build(AppContext context);

 private:
  std::optional<SecondInstanceCallback> on_second_start_;
  bool http_client_ = false;
  bool shell_ = false;
  InvokeHandler handler_;
  SetupHook setup_;
};

}  // namespace korvane::desktop
