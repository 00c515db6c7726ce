/*
 * Starts the application and serves the page's native commands. run builds the app context on a
 * large-stack thread, builds the app with single-instance, HTTP, shell and command handling, and
 * runs its event loop; setup_app hides the main window, spawns the relay and core-file tasks,
 * builds the tray and schedules the window's show. Page commands go through invoke_handler to a
 * fixed table, where the proxy commands run as tasks in the order sent. The tray icon sits in the
 * global TRAY_ICON slot behind its mutex.
 */
#include "lib.h"

#include "command_args.h"
#include "desktop/builder.h"
#include "desktop/data/command.h"
#include "desktop/qt/main_thread.h"
#include "desktop/qt/rgba_image.h"
#include "desktop/qt/window.h"
#include "platform/thread.h"
#include "ports/ports.h"
#include "proxy/file.h"
#include "relay/proxy_server.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "settings.h"
#include "test_hooks.h"

#include <asio/strand.hpp>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using desktop::App;

// Every window operation looks the main window up by this label.
constexpr std::string_view MAIN_WINDOW = "korvane";

// 8 * 1024 * 1024 = 8388608 bytes, the stack size of the context-building thread.
constexpr size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// End-to-end tests shorten the waits and point the tray image folder at their own files.
std::chrono::milliseconds show_delay() { return test_duration("KORVANE_TEST_SHOW_DELAY_MS", 2s); }

// proxy::CORE_WAIT_LIMIT in milliseconds, unless KORVANE_TEST_CORE_WAIT_MS sets a shorter wait for
// tests.
std::chrono::milliseconds core_wait_limit() {
  return test_duration("KORVANE_TEST_CORE_WAIT_MS",
                       std::chrono::duration_cast<std::chrono::milliseconds>(proxy::CORE_WAIT_LIMIT));
}

std::filesystem::path tray_image_dir() {
  return test_folder("KORVANE_TEST_TRAY_IMAGE_DIR", std::filesystem::path(settings::TRAY_IMAGE_DIR));
}

// Exit code 101 marks a failed start; run uses it for both the context and the app build.
[[noreturn]] void fail_start(const std::string& line) {
  console::err_line(line);
  std::exit(101);
}

// Prints only on failure, as the prefix followed by the error text.
void print_failure(const OpResult<>& result, std::string_view prefix) {
  if (!result) console::err_line(std::string(prefix) + result.error());
}

// Rethrows to read the message; an exception not derived from std::exception gives "unknown
// failure".
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
desktop::AppContext build_context_on_startup_thread() {
  std::optional<desktop::AppContext> context;
  std::exception_ptr failure;
  // The body catches everything, so a failure reaches this thread as failure rather than ending
  // the process.
  const auto started = platform::run_on_thread("create-app-ctx", CONTEXT_THREAD_STACK, [&] {
    try {
      context.emplace(build_context_thread_main());
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Reached only when the thread itself could not be created.
  if (!started) fail_start("unable to create thread with 8MiB stack: " + started.error());
  if (!context) fail_start("the application context failed while being created: " + failure_text(failure));
  return std::move(*context);
}

void build_tray(App& app) {
  desktop::TrayOptions options;
  options.image = app.default_window_icon();
  options.tooltip = "岚舟代理IP";
  options.menu = {{"show", "显示"}, {"hide", "隐藏"}, {"quit", "退出"}};
  options.menu_on_left_click = true;
  options.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  auto tray = desktop::Tray::build(std::move(options));
  if (!tray) {
    console::err_line("Failed to build tray icon: " + tray.error());
    return;
  }
  // Stored under the lock, since the icon commands read the slot while holding it.
  std::lock_guard guard(TRAY_ICON.lock);
  TRAY_ICON.icon = std::move(*tray);
}

// The fallback of both icon commands; the caller holds the slot's lock.
void set_default_icon(App& app, desktop::Tray& tray) {
  console::out_line("使用默认窗口图标作为回退");
  const auto set = tray.set_icon(app.default_window_icon());
  if (set) {
    console::out_line("回退图标设置成功");
  } else {
    console::err_line("回退图标设置失败: " + set.error());
  }
}

// The main window; when there is none, says so and gives nothing.
desktop::Window* find_main_window(App& app) {
  desktop::Window* window = app.get_window(MAIN_WINDOW);
  if (window == nullptr) console::err_line("Failed to get webview window");
  return window;
}

asio::awaitable<desktop::CommandResult> set_proxy_command(desktop::Invocation call) {
  auto request = command_args::read_proxy_request(call.args());
  if (!request) co_return op_error(request.error());
  // Named first: g++ 12 mishandles temporaries inside a co_await expression.
  auto connect = set_proxy(std::move(*request));
  // The proxy result is reduced to no value, so the page only learns success or the error.
  co_return desktop::no_value(co_await std::move(connect));
}

asio::awaitable<desktop::CommandResult> stop_proxy_command(desktop::Invocation) {
  auto disconnect = stop_proxy();
  co_return desktop::no_value(co_await std::move(disconnect));
}

desktop::CommandResult get_dial_port_command(const desktop::Invocation&) { return get_dial_port(); }

// A window or tray command: it prints its own failures, so the page always gets null.
desktop::CommandFunction window_command(void (*body)(App&)) {
  return [body](const desktop::Invocation& call) -> desktop::CommandResult {
    body(call.app());
    return desktop::Json();
  };
}

const desktop::CommandTable& native_commands() {
  // set_proxy and stop_proxy are awaitable tasks run on native_tasks(); the other six are plain
  // functions that run at once.
  static const desktop::CommandTable TABLE = {
      {"set_proxy", desktop::CommandTask(set_proxy_command)},
      {"stop_proxy", desktop::CommandTask(stop_proxy_command)},
      {"get_dial_port", desktop::CommandFunction(get_dial_port_command)},
      {"tray_show", window_command(tray_show)},
      {"tray_hide", window_command(tray_hide)},
      {"tray_close", window_command(tray_close)},
      {"tray_set_icon_use", window_command(tray_set_icon_use)},
      {"tray_set_icon_default", window_command(tray_set_icon_default)},
  };
  return TABLE;
}

// The native commands' tasks begin one after another in the order the page sent them, so that a
// connect and a disconnect reach the proxy service in that order: on the runtime's threads alone, a
// page's unawaited disconnect could take the service after the connect sent right behind it.
const asio::any_io_executor& native_tasks() {
  static const asio::any_io_executor STRAND = asio::make_strand(runtime::executor());
  return STRAND;
}

}  // namespace

// Allocated with new and never deleted, so no static destructor at exit tears down the tray.
TrayIconSlot& init_tray_icon() { return *new TrayIconSlot; }

// Initialized during this file's static initialization, so the slot exists before build_tray or
// any icon command locks it.
TrayIconSlot& TRAY_ICON = init_tray_icon();

void run() {
  desktop::Builder builder;
  // Every hook is registered on the builder before the context exists; build then combines the
  // two.
  builder.single_instance(on_second_instance).http_client().shell().invoke_handler(invoke_handler).setup(setup_app);
  auto context = build_context_on_startup_thread();
  int code = 0;
  {
    auto app = builder.build(std::move(context));
    if (!app) fail_start("error while running korvane application: " + app.error());
    code = (*app)->run();
  }
  std::exit(code);
}

desktop::AppContext build_context_thread_main() { return desktop::build_app_context(); }

OpResult<> setup_app(App& app) {
  console::out_line("应用启动中...");
  // The window starts hidden; show_main_window_later shows it once the delay has passed.
  if (desktop::Window* window = app.get_window(MAIN_WINDOW)) {
    console::out_line("隐藏初始窗口");
    print_failure(window->hide_window(), "Failed to hide window initially: ");
  }
  console::out_line("准备启动代理服务器");
  // Each spawn only schedules its task on the runtime, so setup returns without waiting for the
  // relay or the core files.
  runtime::spawn(run_proxy_server());
  console::out_line("代理服务器启动任务已创建");
  runtime::spawn(proxy::prepare_core_files());
  build_tray(app);
  runtime::spawn(show_main_window_later(app, show_delay()));
  return {};
}

asio::awaitable<void> show_main_window_later(App& app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  // Window calls belong to the main thread, so the show is posted there; the window is looked up
  // again there and nothing happens if it is gone.
  desktop::post_to_main([&app] {
    desktop::Window* window = app.get_window(MAIN_WINDOW);
    if (window == nullptr) return;
    console::out_line("所有内容加载完成，显示窗口");
    print_failure(window->show_window(), "Failed to show window after initialization: ");
  });
  co_return;
}

bool invoke_handler(const desktop::Invocation& invocation) {
  return desktop::run_from_table(native_commands(), invocation, native_tasks());
}

// The page receives this value through get_dial_port_command.
uint32_t get_dial_port() { return DIAL_PORT; }

asio::awaitable<OpResult<>> set_proxy(proxy::ProxyRequest request) {
  console::out_line("ip:" + request.ip + " port:" + request.port + " uname:" + request.uname +
                    " mode:" + proxy::to_string(request.mode) + " dialtype:" + request.dialtype);
  // The wait for the core is bounded by core_wait_limit, which tests may shorten.
  auto start = proxy::start_service(std::move(request), core_wait_limit());
  auto started = co_await std::move(start);
  if (!started) co_return op_error("设置代理服务失败: " + started.error());
  console::out_line("设置代理服务成功");
  co_return OpResult<>{};
}

asio::awaitable<OpResult<>> stop_proxy() {
  auto stop = proxy::stop_service(proxy::ProxyMode::Off);
  auto stopped = co_await std::move(stop);
  if (!stopped) co_return op_error("停止代理服务失败: " + stopped.error());
  console::out_line("停止代理服务成功");
  co_return OpResult<>{};
}

void tray_show(App& app) {
  console::out_line("tray_show called");
  desktop::Window* window = find_main_window(app);
  if (window == nullptr) return;
  console::out_line("Got window reference");
  // Each step's failure is printed and the following steps are still tried.
  print_failure(window->show_window(), "Failed to show window: ");
  print_failure(window->unminimize(), "Failed to unminimize window: ");
  print_failure(window->set_focus(), "Failed to set focus: ");
  print_failure(window->set_always_on_top(true), "Failed to set always on top: ");
  // Raised above every other window for a moment, then back to the normal stacking.
  std::this_thread::sleep_for(100ms);
  print_failure(window->set_always_on_top(false), "Failed to unset always on top: ");
}

void tray_hide(App& app) {
  if (desktop::Window* window = find_main_window(app)) print_failure(window->hide_window(), "Failed to hide window: ");
}

void tray_close(App& app) {
  if (desktop::Window* window = find_main_window(app))
    print_failure(window->close_window(), "Failed to close window: ");
}

void tray_set_icon_use(App& app) {
  std::lock_guard guard(TRAY_ICON.lock);
  // Empty when build_tray failed; the lock is held through loading and setting, so the two icon
  // commands never interleave.
  if (!TRAY_ICON.icon) {
    console::err_line("未找到托盘图标引用，可能托盘尚未初始化");
    return;
  }
  // Reads icons/tray-use.ico under the tray image folder, which tests may redirect.
  const auto image = desktop::load_image(tray_image_dir() / "icons" / "tray-use.ico");
  if (image) {
    console::out_line("图标文件加载成功");
    const auto set = TRAY_ICON.icon->set_icon(*image);
    if (set) {
      console::out_line("托盘图标更新成功");
      return;
    }
    console::err_line("更新托盘图标失败: " + set.error());
  } else {
    console::err_line("图标文件加载失败: " + image.error());
  }
  // Reached when the file fails to load or the tray refuses the image; the default window icon is
  // used instead.
  set_default_icon(app, *TRAY_ICON.icon);
}

void tray_set_icon_default(App& app) {
  std::lock_guard guard(TRAY_ICON.lock);
  if (TRAY_ICON.icon) set_default_icon(app, *TRAY_ICON.icon);
}

void on_tray_menu_event(App& app, const std::string& id) {
  if (id == "quit") {
    // The window is brought forward first, then the page gets a "quit" event; the process does not
    // end here.
    tray_show(app);
    console::out_line("quit menu item was clicked");
    if (find_main_window(app)) print_failure(app.emit_to(MAIN_WINDOW, "quit", nullptr), "Failed to emit quit event: ");
  } else if (id == "show") {
    console::out_line("show menu item was clicked");
    tray_show(app);
  } else if (id == "hide") {
    console::out_line("hide menu item was clicked");
    tray_hide(app);
  } else {
    // Unknown ids are only logged.
    console::out_line("menu item \"" + id + "\" not handled");
  }
}

// The second start's arguments and folder are ignored; it only brings the main window forward.
void on_second_instance(App& app, std::vector<std::string>, std::string) {
  console::out_line("App instance already running");
  tray_show(app);
}

}  // namespace korvane
