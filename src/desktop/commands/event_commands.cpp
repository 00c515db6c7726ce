/*
 * Registers the event family's commands. Each one first checks the event name. listen answers with
 * the handler id it was given, unlisten only checks the name, and emit and emit_to pass the
 * payload to the App, emit_to for one window label.
 */
#include "desktop/commands/framework_commands.h"
#include "desktop/qt/app.h"

#include <algorithm>
#include <cctype>

namespace korvane::desktop {
namespace {

// Listeners live in the page's client module; the native side delivers every event to the page,
// so that registering goes through the permission check and answers with the handler's id.
OpResult<std::string> event_name(const Invocation& call) {
  auto name = string_arg(call, "event");
  if (!name) return name;
  // Names such as "window:resized" or "a/b_c" pass; an empty name or one with a space is refused.
  const bool valid = !name->empty() && std::all_of(name->begin(), name->end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return op_error("only alphanumeric, '-', '/', ':', '_' permitted for event names");
  return name;
}

Json payload_of(const Invocation& call) {
  auto found = call.args().find("payload");
  // An absent payload is sent as JSON null.
  return found == call.args().end() ? Json() : *found;
}

CommandResult listen_to_event(const Invocation& call) {
  auto name = event_name(call);
  if (!name) return op_error(name.error());
  auto handler = call.args().find("handler");
  // The handler id must be a non-negative integer and is returned to the page unchanged.
  if (handler == call.args().end() || !handler->is_number_unsigned()) {
    return op_error("invalid args `handler` for command `listen`: expected a handler id");
  }
  return *handler;
}

CommandResult stop_listening(const Invocation& call) {
  auto name = event_name(call);
  if (!name) return op_error(name.error());
  return Json();
}

CommandResult emit_event(const Invocation& call) {
  auto name = event_name(call);
  if (!name) return op_error(name.error());
  call.app().emit(*name, payload_of(call));
  return Json();
}

CommandResult emit_event_to(const Invocation& call) {
  auto name = event_name(call);
  if (!name) return op_error(name.error());
  auto target = call.args().find("target");
  std::string label;
  // The target may be a label string or an object whose label is a string.
  if (target != call.args().end() && target->is_string()) label = target->get<std::string>();
  if (target != call.args().end() && target->is_object() && target->value("label", Json()).is_string()) {
    label = (*target)["label"].get<std::string>();
  }
  // A missing target, a target of another kind and an empty label all give this error.
  if (label.empty()) return op_error("invalid args `target` for command `emit_to`: expected a window label");
  return no_value(call.app().emit_to(label, *name, payload_of(call)));
}

}  // namespace

void add_event_commands(CommandTable& table) {
  table["plugin:event|listen"] = CommandFunction(listen_to_event);
  table["plugin:event|unlisten"] = CommandFunction(stop_listening);
  table["plugin:event|emit"] = CommandFunction(emit_event);
  table["plugin:event|emit_to"] = CommandFunction(emit_event_to);
}

}  // namespace korvane::desktop
