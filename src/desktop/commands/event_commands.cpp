#include "desktop/commands/framework_commands.h"

#include <algorithm>
#include <cctype>

namespace korvane::desktop {
namespace {

// Listeners live in the page's client module; the native side delivers every event to the page,
// so that registering goes through the permission check and answers with the handler's id.
OpResult<std::string> event_name(const Invocation& call) {
  auto name = string_arg(call, "event");
  if (!name) return name;
  const bool valid = !name->empty() && std::all_of(name->begin(), name->end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (!valid) return op_error("only alphanumeric, '-', '/', ':', '_' permitted for event names");
  return name;
}

Json payload_of(const Invocation& call) {
  auto found = call.args().find("payload");
  return found == call.args().end() ? Json() : *found;
}

}  // namespace

void add_event_commands(CommandTable& table) {
  table["plugin:event|listen"] = [](const Invocation& call, const UrlScope*) {
    auto name = event_name(call);
    if (!name) return call.reject(name.error());
    auto handler = call.args().find("handler");
    if (handler == call.args().end() || !handler->is_number_unsigned()) {
      return call.reject("invalid args `handler` for command `listen`: expected a handler id");
    }
    call.resolve(*handler);
  };
  table["plugin:event|unlisten"] = [](const Invocation& call, const UrlScope*) {
    auto name = event_name(call);
    if (!name) return call.reject(name.error());
    call.resolve(nullptr);
  };
  table["plugin:event|emit"] = [](const Invocation& call, const UrlScope*) {
    auto name = event_name(call);
    if (!name) return call.reject(name.error());
    call.app().emit(*name, payload_of(call));
    call.resolve(nullptr);
  };
  table["plugin:event|emit_to"] = [](const Invocation& call, const UrlScope*) {
    auto name = event_name(call);
    if (!name) return call.reject(name.error());
    auto target = call.args().find("target");
    std::string label;
    if (target != call.args().end() && target->is_string()) label = target->get<std::string>();
    if (target != call.args().end() && target->is_object() && target->value("label", Json()).is_string()) {
      label = (*target)["label"].get<std::string>();
    }
    if (label.empty()) return call.reject("invalid args `target` for command `emit_to`: expected a window label");
    auto sent = call.app().emit_to(label, *name, payload_of(call));
    if (!sent) return call.reject(sent.error());
    call.resolve(nullptr);
  };
}

}  // namespace korvane::desktop
