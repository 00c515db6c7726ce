// The application shell: start-up, the native commands that the web interface invokes, and the
// control of the main window and the tray.
#pragma once

#include "desktop/qt/app.h"
#include "desktop/qt/tray.h"
#include "op_result.h"
#include "proxy/service.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {

// Builds the desktop application and runs its event loop; the process ends in here, with exit
// code 101 when the application cannot be started.
[[noreturn]] void run();

// The body of the start-up thread that builds the application context.
desktop::AppContext build_context_thread_main();

// The setup hook: hides the window, starts the relay and the core-file task, builds the tray and
// schedules the window's show. Prints its failures and succeeds in every case.
OpResult<> setup_app(desktop::App& app);

// Task body: shows the main window once the delay has passed, blocking its worker meanwhile.
asio::awaitable<void> show_main_window_later(desktop::App& app,
                                             std::chrono::milliseconds delay = std::chrono::seconds(2));

// Runs the eight native commands; false for any other name, which the bridge then refuses.
bool invoke_handler(const desktop::Invocation& invocation);

uint32_t get_dial_port();
asio::awaitable<OpResult<>> set_proxy(proxy::ProxyRequest request);
asio::awaitable<OpResult<>> stop_proxy();

// Window and tray control; main thread. Failures are only printed.
void tray_show(desktop::App& app);
void tray_hide(desktop::App& app);
void tray_close(desktop::App& app);
void tray_set_icon_use(desktop::App& app);
void tray_set_icon_default(desktop::App& app);
void on_tray_menu_event(desktop::App& app, const std::string& id);
void on_second_instance(desktop::App& app, std::vector<std::string> args, std::string cwd);

// The tray icon that start-up built, or nothing when the tray could not be built. The icon
// commands hold the lock for their whole run.
struct TrayIconSlot {
  std::mutex lock;
  std::unique_ptr<desktop::Tray> icon;
};

// An empty slot that is never destroyed: the tray lives as long as the process.
TrayIconSlot& init_tray_icon();

extern TrayIconSlot& TRAY_ICON;

}  // namespace korvane
