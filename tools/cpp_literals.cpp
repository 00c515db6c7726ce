/*
 * Builds C++ string literals by escaping each byte, reads whole files in binary, and writes
 * generated output through a temporary sibling file that is renamed onto the target, skipping the
 * write entirely when the target already holds the same content.
 */
#include "cpp_literals.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvane::tools {
namespace {

constexpr size_t BYTES_PER_LINE = 64;

void append_escaped(std::string& out, unsigned char byte) {
  if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '?') {
    out += static_cast<char>(byte);
    return;
  }
  // Always three octal digits, so that a following digit is never taken into the escape.
  char escape[5];
  // For example, byte 0x0a becomes \012 and 0xff becomes \377; five chars hold the backslash,
  // three digits and the terminator.
  std::snprintf(escape, sizeof escape, "\\%03o", byte);
  out += escape;
}

}  // namespace

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) append_escaped(out, static_cast<unsigned char>(c));
  return out + "\"";
}

std::string cpp_string_lines(std::span<const unsigned char> bytes, std::string_view indent) {
  // An empty run still yields one empty literal, so the generated initializer is never blank.
  if (bytes.empty()) return std::string(indent) + "\"\"";
  std::string out;
  // For example, 130 bytes give three lines of 64, 64 and 2 bytes.
  for (size_t at = 0; at < bytes.size(); at += BYTES_PER_LINE) {
    if (at) out += "\n";
    out += indent;
    out += '"';
    for (const unsigned char byte : bytes.subspan(at, std::min(BYTES_PER_LINE, bytes.size() - at))) {
      append_escaped(out, byte);
    }
    out += '"';
  }
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_if_changed(const std::filesystem::path& path, const std::string& content) {
  std::error_code ignored;
  // A failing existence check counts as absent and falls through to writing.
  if (std::filesystem::exists(path, ignored) && read_file(path) == content) return;
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(content.data(), static_cast<std::streamsize>(content.size())) || !out.flush()) {
      throw std::system_error(errno, std::generic_category(), "cannot write " + temporary.string());
    }
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace korvane::tools
