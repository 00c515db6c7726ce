/*
 * Writes to the handle GetStdHandle gives for standard output or error, moving past each partial
 * write. A missing handle, a failed write or a write of zero bytes ends it early.
 */
#include "platform/sys/standard_stream.h"

#include <windows.h>

namespace korvane::sys {

void write_standard_stream(StandardStream stream, std::string_view bytes) {
  HANDLE handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace korvane::sys
