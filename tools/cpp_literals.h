// Writing generated C++ sources: literals for texts and bytes, and replacing an output file only
// when its content changes (so that unchanged data triggers no recompilation).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace korvane::tools {

// A C++ string literal with exactly these bytes: printable ASCII as is, everything else escaped.
std::string cpp_string(std::string_view text);

// The same for a long byte run, as adjacent literals of a bounded width, one per line.
std::string cpp_string_lines(std::span<const unsigned char> bytes, std::string_view indent);

// Writes `content` to `path` unless the file already holds exactly that; throws on failure.
void write_if_changed(const std::filesystem::path& path, const std::string& content);

// The whole file; throws with the system's error text on failure.
std::string read_file(const std::filesystem::path& path);

}  // namespace korvane::tools
