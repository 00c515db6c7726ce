// Console output in which every line is written whole, whichever thread prints it.
#pragma once

#include <initializer_list>
#include <string_view>

namespace korvane::console {

void out_line(std::string_view line);  // standard output
void err_line(std::string_view line);  // standard error

// Lines printed one after another on standard output, in one write: nothing of another thread
// comes between them, and a loop that prints them for each pass makes one call instead of several.
void out_lines(std::initializer_list<std::string_view> lines);

}  // namespace korvane::console
