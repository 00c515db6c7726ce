#include "runtime/console.h"

#include "platform/sys/standard_stream.h"

#include <mutex>
#include <string>

namespace korvane::console {
namespace {

// One write per call under a lock per stream, so lines of two threads never interleave.
void write_lines(sys::StandardStream stream, std::mutex& lock, std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const auto line : lines) {
    text.append(line);
    text.push_back('\n');
  }
  std::lock_guard guard(lock);
  sys::write_standard_stream(stream, text);
}

std::mutex OUT_LOCK;
std::mutex ERR_LOCK;

}  // namespace

void out_line(std::string_view line) { write_lines(sys::StandardStream::output, OUT_LOCK, {line}); }

void err_line(std::string_view line) { write_lines(sys::StandardStream::error, ERR_LOCK, {line}); }

void out_lines(std::initializer_list<std::string_view> lines) {
  write_lines(sys::StandardStream::output, OUT_LOCK, lines);
}

}  // namespace korvane::console
