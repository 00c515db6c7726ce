/*
 * Runs taskkill.exe from the system folder with its output on a pipe whose read end this process
 * drains, then waits for taskkill to end. Its output and exit code are ignored.
 */
#include "platform/task_kill.h"

#include "hidden_process.h"
#include "system_error.h"

namespace korvane::platform {

OpResult<> taskkill_image(std::string_view image_name) {
  // taskkill's output is read to its end, so that it never waits on a full pipe, and dropped.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return op_error(last_error_text());
  // Only the write end is given to the child.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const std::wstring taskkill = system_program(L"taskkill.exe");
  auto started =
      start_hidden(taskkill, quote_argument(taskkill) + L" /F /IM " + quote_argument(to_wide(image_name)), write_end);
  // Closed here so that, once taskkill ends, the pipe has no writer left; ReadFile then fails and
  // ends the loop below.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return std::unexpected(started.error());
  }
  char discarded[4096];
  DWORD got = 0;
  while (ReadFile(read_end, discarded, sizeof(discarded), &got, nullptr) && got > 0) {
  }
  CloseHandle(read_end);
  // Waits only after draining, so a taskkill blocked on a full pipe cannot hold this wait forever.
  WaitForSingleObject(*started, INFINITE);
  CloseHandle(*started);
  return {};
}

}  // namespace korvane::platform
