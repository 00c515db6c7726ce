/*
 * Registers the window family of framework commands: actions that change a window and queries that
 * read it. Each per-window handler goes through on_window, which resolves the `label` argument or
 * the caller's window through the app and rejects with "window not found" before the action runs.
 * Sizes and positions reach the pages in physical pixels: queries multiply Qt's logical geometry
 * by the window's or screen's device pixel ratio, and set_size divides a Physical size back down.
 * Actions answer null through no_value; queries return their JSON value directly.
 */
#include "desktop/commands/framework_commands.h"
#include "desktop/qt/app.h"
#include "desktop/qt/window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace korvane::desktop {
namespace {

using WindowAction = std::function<CommandResult(Window&, const Invocation&)>;

// The window named by the `label` argument, else the calling window.
Window* target_window(const Invocation& call) {
  // A `label` that is not a string, such as a number or null, is ignored rather than rejected, and
  // the caller's own window is used.
  auto label = call.args().find("label");
  const std::string name =
      label != call.args().end() && label->is_string() ? label->get<std::string>() : call.window_label();
  return call.app().get_window(name);
}

// Gives every per-window command one look-up and one not-found error; the action is moved into the
// closure once and called on each invocation.
CommandFunction on_window(WindowAction action) {
  return [action = std::move(action)](const Invocation& call) -> CommandResult {
    Window* window = target_window(call);
    if (!window) return op_error("window not found");
    return action(*window, call);
  };
}

// Only presence is checked here, so a null `value` passes; each caller then checks the type it
// needs.
CommandResult value_of(const Invocation& call) {
  auto value = call.args().find("value");
  if (value == call.args().end()) {
    return op_error("invalid args `value` for command `" + call.command() + "`: missing required key value");
  }
  return *value;
}

// A size given as { Logical: { width, height } } or { Physical: { width, height } }.
OpResult<QSize> logical_size(const Json& value, double scale) {
  // Logical is tried before Physical, so an object holding both kinds uses Logical; Logical
  // divides by 1, Physical by the window's scale.
  for (const auto& [kind, factor] : {std::pair{"Logical", 1.0}, std::pair{"Physical", scale}}) {
    auto size = value.find(kind);
    if (size == value.end() || !size->is_object()) continue;
    const Json width = size->value("width", Json());
    const Json height = size->value("height", Json());
    // A kind present with a non-numeric width or height stops the search without trying the other
    // kind and falls through to the error.
    if (!width.is_number() || !height.is_number()) break;
    // lround rounds to nearest with halves away from zero: a Physical width 1500 at scale 1.5
    // gives 1000, and 1001 at scale 2 gives 500.5, so 501.
    return QSize(static_cast<int>(std::lround(width.get<double>() / factor)),
                 static_cast<int>(std::lround(height.get<double>() / factor)));
  }
  return op_error("invalid args `value` for command `set_size`: expected a Logical or Physical size");
}

// The factor between Qt's logical pixels and the physical pixels reported to pages, taken from the
// window itself.
double scale_of(const Window& window) { return window.devicePixelRatioF(); }

// Logical 800 x 600 at scale 1.25 reports 1000 x 750.
Json physical_size(const QSize& size, double scale) {
  return {{"width", std::lround(size.width() * scale)}, {"height", std::lround(size.height() * scale)}};
}

Json physical_position(const QPoint& point, double scale) {
  return {{"x", std::lround(point.x() * scale)}, {"y", std::lround(point.y() * scale)}};
}

// Answers null when there is no screen; each screen scales its geometry with its own ratio, which
// can differ between monitors.
Json monitor(const QScreen* screen) {
  if (!screen) return nullptr;
  const double scale = screen->devicePixelRatio();
  return {{"name", screen->name().toStdString()},
          {"position", physical_position(screen->geometry().topLeft(), scale)},
          {"size", physical_size(screen->geometry().size(), scale)},
          {"scaleFactor", scale}};
}

// For boolean queries that only read the window; the call's arguments are ignored.
CommandFunction flag(std::function<bool(const Window&)> read) {
  return on_window(
      [read = std::move(read)](Window& window, const Invocation&) -> CommandResult { return read(window); });
}

void add_window_actions(CommandTable& table) {
  table["plugin:window|show"] = on_window([](Window& w, const Invocation&) { return no_value(w.show_window()); });
  table["plugin:window|hide"] = on_window([](Window& w, const Invocation&) { return no_value(w.hide_window()); });
  table["plugin:window|minimize"] = on_window([](Window& w, const Invocation&) { return no_value(w.minimize()); });
  table["plugin:window|center"] = on_window([](Window& w, const Invocation&) { return no_value(w.center()); });
  table["plugin:window|close"] = on_window([](Window& w, const Invocation&) { return no_value(w.close_window()); });
  // destroy and close both call close_window, so the two behave the same.
  table["plugin:window|destroy"] = on_window([](Window& w, const Invocation&) { return no_value(w.close_window()); });
  table["plugin:window|start_dragging"] =
      on_window([](Window& w, const Invocation&) { return no_value(w.start_dragging()); });
  table["plugin:window|toggle_maximize"] =
      on_window([](Window& w, const Invocation&) { return no_value(w.toggle_maximize()); });
  // The drag regions' double click: a window the user may not resize keeps its size.
  table["plugin:window|internal_toggle_maximize"] = on_window([](Window& w, const Invocation&) {
    // Answers null as a success rather than an error, so the double click resolves quietly with
    // the window unchanged.
    if (!w.is_resizable() || !w.is_maximizable()) return CommandResult(Json());
    return no_value(w.toggle_maximize());
  });
  table["plugin:window|set_always_on_top"] = on_window([](Window& w, const Invocation& call) -> CommandResult {
    auto value = value_of(call);
    // The missing-value error is passed on unchanged.
    if (!value) return value;
    if (!value->is_boolean())
      return op_error("invalid args `value` for command `set_always_on_top`: expected a boolean");
    return no_value(w.set_always_on_top(value->get<bool>()));
  });
  table["plugin:window|set_title"] = on_window([](Window& w, const Invocation& call) -> CommandResult {
    auto value = value_of(call);
    if (!value) return value;
    if (!value->is_string()) return op_error("invalid args `value` for command `set_title`: expected a string");
    return no_value(w.set_title(value->get<std::string>()));
  });
  table["plugin:window|set_size"] = on_window([](Window& w, const Invocation& call) -> CommandResult {
    auto value = value_of(call);
    if (!value) return value;
    // The scale comes from the target window, so a Physical size is converted with that window's
    // ratio, not the calling window's.
    auto size = logical_size(*value, scale_of(w));
    if (!size) return op_error(size.error());
    return no_value(w.set_size(size->width(), size->height()));
  });
}

void add_window_queries(CommandTable& table) {
  // Not tied to one window: no `label` is read and no "window not found" can occur.
  table["plugin:window|get_all_windows"] =
      CommandFunction([](const Invocation& call) -> CommandResult { return call.app().window_labels(); });
  table["plugin:window|scale_factor"] =
      on_window([](Window& w, const Invocation&) -> CommandResult { return scale_of(w); });
  table["plugin:window|inner_position"] = on_window([](Window& w, const Invocation&) -> CommandResult {
    // inner reads the client area (geometry) and outer the frame with its decorations
    // (frameGeometry), both reported in physical pixels.
    return physical_position(w.geometry().topLeft(), scale_of(w));
  });
  table["plugin:window|outer_position"] = on_window([](Window& w, const Invocation&) -> CommandResult {
    return physical_position(w.frameGeometry().topLeft(), scale_of(w));
  });
  table["plugin:window|inner_size"] =
      on_window([](Window& w, const Invocation&) -> CommandResult { return physical_size(w.size(), scale_of(w)); });
  table["plugin:window|outer_size"] = on_window([](Window& w, const Invocation&) -> CommandResult {
    return physical_size(w.frameGeometry().size(), scale_of(w));
  });
  table["plugin:window|title"] =
      on_window([](Window& w, const Invocation&) -> CommandResult { return w.windowTitle().toStdString(); });
  table["plugin:window|is_fullscreen"] = flag([](const Window& w) { return w.isFullScreen(); });
  table["plugin:window|is_minimized"] = flag([](const Window& w) { return w.isMinimized(); });
  table["plugin:window|is_maximized"] = flag([](const Window& w) { return w.isMaximized(); });
  table["plugin:window|is_focused"] = flag([](const Window& w) { return w.isActiveWindow(); });
  table["plugin:window|is_decorated"] =
      flag([](const Window& w) { return !(w.windowFlags() & Qt::FramelessWindowHint); });
  table["plugin:window|is_resizable"] = flag([](const Window& w) { return w.is_resizable(); });
  table["plugin:window|is_maximizable"] = flag([](const Window& w) { return w.is_maximizable(); });
  // Always true, whatever the window's settings.
  table["plugin:window|is_minimizable"] = flag([](const Window&) { return true; });
  table["plugin:window|is_closable"] = flag([](const Window&) { return true; });
  table["plugin:window|is_visible"] = flag([](const Window& w) { return w.isVisible(); });
  table["plugin:window|is_enabled"] = flag([](const Window& w) { return w.isEnabled(); });
  table["plugin:window|is_always_on_top"] = flag([](const Window& w) { return w.is_always_on_top(); });
  table["plugin:window|theme"] = on_window([](Window& w, const Invocation&) -> CommandResult {
    const QColor window_colour = w.palette().color(QPalette::Window);
    // Judges the theme from the palette's window colour: lightness below 128 on the 0–255 scale
    // counts as dark, so a mid-grey at exactly 128 reads light.
    return window_colour.lightness() < 128 ? "dark" : "light";
  });
  table["plugin:window|current_monitor"] =
      on_window([](Window& w, const Invocation&) -> CommandResult { return monitor(w.screen()); });
  table["plugin:window|primary_monitor"] =
      CommandFunction([](const Invocation&) -> CommandResult { return monitor(QGuiApplication::primaryScreen()); });
  table["plugin:window|available_monitors"] = CommandFunction([](const Invocation&) -> CommandResult {
    Json all = Json::array();
    for (const QScreen* screen : QGuiApplication::screens()) all.push_back(monitor(screen));
    return all;
  });
  // x and y are physical pixels; each screen converts them with its own ratio before testing its
  // logical geometry, and the first screen that contains the point wins. No match answers null.
  table["plugin:window|monitor_from_point"] = CommandFunction([](const Invocation& call) -> CommandResult {
    const Json x = call.args().value("x", Json());
    const Json y = call.args().value("y", Json());
    if (!x.is_number() || !y.is_number())
      return op_error("invalid args for command `monitor_from_point`: expected x and y");
    for (const QScreen* screen : QGuiApplication::screens()) {
      const double scale = screen->devicePixelRatio();
      // static_cast truncates toward zero, unlike the lround used elsewhere: x 1999 at scale 2
      // gives 999.
      const QPoint point(static_cast<int>(x.get<double>() / scale), static_cast<int>(y.get<double>() / scale));
      if (screen->geometry().contains(point)) return monitor(screen);
    }
    return Json();
  });
  table["plugin:window|cursor_position"] = CommandFunction([](const Invocation&) -> CommandResult {
    const QPoint point = QCursor::pos();
    // With no screen under the cursor the position is reported unscaled, with a ratio of 1.
    const QScreen* screen = QGuiApplication::screenAt(point);
    return physical_position(point, screen ? screen->devicePixelRatio() : 1.0);
  });
}

}  // namespace

// The two groups register distinct keys, so their order changes nothing.
void add_window_commands(CommandTable& table) {
  add_window_actions(table);
  add_window_queries(table);
}

}  // namespace korvane::desktop
