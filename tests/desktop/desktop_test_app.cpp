// A small application on the desktop framework, for the framework's own end-to-end tests.
#include "desktop/builder.h"
#include "desktop/commands/http_commands.h"
#include "desktop/data/command.h"
#include "desktop/qt/rgba_image.h"
#include "desktop/qt/tray.h"
#include "desktop/qt/window.h"
#include "runtime/console.h"
#include "runtime/runtime.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdlib>

using namespace korvane;
using namespace korvane::desktop;

namespace korvane::desktop::generated {
extern const AssetStore E2E_ASSETS;
}

namespace {

// The product's own context, serving the test pages instead of the web interface.
AppContext test_context() {
  AppContext context = build_app_context();
  context.assets = generated::E2E_ASSETS;
  return context;
}

std::unique_ptr<Tray>& test_tray() {
  static std::unique_ptr<Tray> tray;
  return tray;
}

CommandResult build_tray(const Invocation& call) {
  auto built = Tray::build(TrayOptions{
      .image = call.app().default_window_icon(),
      .tooltip = "岚舟代理IP",
      .menu = {{"show", "显示"}, {"hide", "隐藏"}, {"quit", "退出"}},
      .menu_on_left_click = true,
      .on_menu_event = [](const std::string& id) { console::out_line("tray menu: " + id); },
  });
  if (!built) return op_error(built.error());
  test_tray() = std::move(*built);
  return Json();
}

CommandResult change_tray(const Invocation& call) {
  if (!test_tray()) return op_error("no tray");
  auto image = load_image(call.args().value("path", std::string()));
  if (!image) return op_error(image.error());
  return no_value(test_tray()->set_icon(*image));
}

// A touchpad's pinch as the window system hands it to the widget under the point: a begin, the
// zoom steps, an end.
CommandResult pinch(const Invocation& call) {
  Window* window = call.app().get_window("korvane");
  if (!window) return op_error("no window");
  const QPoint at(call.args().value("x", 100), call.args().value("y", 100));
  QWidget* target = window->childAt(at);
  if (!target) return op_error("no widget at the point");
  const QPointF local = target->mapFrom(window, at);
  const QPointF global = window->mapToGlobal(at);
  const auto send = [&](Qt::NativeGestureType type, qreal value) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local, global, value, {});
    QApplication::sendEvent(target, &event);
  };
  send(Qt::BeginNativeGesture, 0);
  for (int step = 0; step < call.args().value("steps", 5); ++step) send(Qt::ZoomNativeGesture, 0.25);
  send(Qt::EndNativeGesture, 0);
  return Json();
}

asio::awaitable<CommandResult> later(Invocation call) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(call.args().value("ms", 10)));
  co_await timer.async_wait(asio::use_awaitable);
  co_return Json{{"late", true}};
}

CommandResult held(const Invocation&) {
  const HttpHeld held = http_held();
  return Json{{"requests", held.requests}, {"bodies", held.bodies}};
}

CommandResult emit_event(const Invocation& call) {
  call.app().emit(call.args().value("event", std::string("ping")), call.args().value("payload", Json()));
  return Json();
}

// echo: answers with its arguments; fail: fails with args.text; later: answers from a runtime
// task after args.ms; emit_event: sends args.event with args.payload to the pages; tray_build:
// puts up the tray of the product; tray_change: gives it the image file args.path; http_held:
// what the HTTP facility holds for the pages; pinch: args.steps zoom steps of a pinch at args.x,
// args.y of the window.
const CommandTable& test_commands() {
  static const CommandTable TABLE = {
      {"echo", CommandFunction([](const Invocation& call) -> CommandResult { return call.args(); })},
      {"fail", CommandFunction([](const Invocation& call) -> CommandResult {
         return op_error(call.args().value("text", std::string("failed")));
       })},
      {"later", CommandTask(later)},
      {"tray_build", CommandFunction(build_tray)},
      {"tray_change", CommandFunction(change_tray)},
      {"http_held", CommandFunction(held)},
      {"pinch", CommandFunction(pinch)},
      {"emit_event", CommandFunction(emit_event)},
  };
  return TABLE;
}

bool test_handler(const Invocation& call) { return run_from_table(test_commands(), call); }

}  // namespace

int main() {
  auto app = Builder()
                 .single_instance([](App&, std::vector<std::string> args, std::string cwd) {
                   Json line{{"args", args}, {"cwd", cwd}};
                   console::out_line("second start: " + line.dump());
                 })
                 .http_client()
                 .shell()
                 .invoke_handler(test_handler)
                 .setup([](App&) -> OpResult<void> {
                   console::out_line("setup done");
                   return {};
                 })
                 .build(test_context());
  if (!app) {
    console::err_line("cannot start the application: " + app.error());
    return 101;
  }
  return (*app)->run();
}
