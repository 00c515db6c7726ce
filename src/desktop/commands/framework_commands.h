// The framework's own commands, "plugin:<family>|<command>", by family.
#pragma once

#include "desktop/data/command.h"

#include <string>

namespace korvane::desktop {

// The families that every application answers.
inline constexpr const char* CORE_FAMILIES[] = {"app",       "event", "image",   "menu",  "path",
                                                "resources", "tray",  "webview", "window"};

void add_app_commands(CommandTable& table);
void add_event_commands(CommandTable& table);
void add_window_commands(CommandTable& table);
void add_shell_commands(CommandTable& table);

// A string argument, or the argument error the page gets.
OpResult<std::string> string_arg(const Invocation& invocation, const char* key);

}  // namespace korvane::desktop
