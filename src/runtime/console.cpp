#include "runtime/console.h"

#include "platform/sys/standard_stream.h"

#include <mutex>
#include <string>

namespace korvane::console {
namespace {

// One write per line under a lock per stream, so lines of two threads never interleave.
void write_line(sys::StandardStream stream, std::mutex& lock, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::lock_guard guard(lock);
  sys::write_standard_stream(stream, text);
}

std::mutex OUT_LOCK;
std::mutex ERR_LOCK;

}  // namespace

void out_line(std::string_view line) { write_line(sys::StandardStream::output, OUT_LOCK, line); }

void err_line(std::string_view line) { write_line(sys::StandardStream::error, ERR_LOCK, line); }

}  // namespace korvane::console
