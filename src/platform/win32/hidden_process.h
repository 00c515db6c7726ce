// Starting a program of the system without a console window, with only the handles it is given.
#pragma once

#include "op_result.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace korvane::platform {

// The full path of a program in the system folder, so that no program of that name in the working
// folder or on PATH is started in its place.
std::wstring system_program(std::wstring_view file_name);

// One argument as CommandLineToArgvW reads it back: quoted, with backslashes before a quote doubled.
std::wstring quote_argument(std::wstring_view argument);

// Starts `program` with `command_line` (whose first word names the program) under
// CREATE_NO_WINDOW. Its standard output and error are `output`, the one handle it inherits; its
// standard input stays the process default. The result is the process handle, to be closed by the
// caller; the error is the system's text.
OpResult<HANDLE> start_hidden(const std::wstring& program, std::wstring command_line, HANDLE output);

}  // namespace korvane::platform
