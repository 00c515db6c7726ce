#include "platform/current_process.h"

#include "system_error.h"

#include <windows.h>
#include <shellapi.h>

namespace korvane::platform {

std::vector<std::string> process_arguments() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  if (arguments == nullptr) return result;
  for (int i = 0; i < count; ++i) result.push_back(to_utf8(arguments[i]));
  LocalFree(arguments);
  return result;
}

// The product asks for administrator rights at every start; only root on Linux troubles Chromium.
bool runs_as_superuser() { return false; }

// The Windows heap gives large blocks their own memory and returns it when they are freed.
void return_large_blocks_on_free() {}

}  // namespace korvane::platform
