// Console output in which every line is written whole, whichever thread prints it.
#pragma once

#include <string_view>

namespace korvane::console {

void out_line(std::string_view line);  // standard output
void err_line(std::string_view line);  // standard error

}  // namespace korvane::console
