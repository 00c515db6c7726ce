/*
 * Gives each Win32 status that the registry calls return the message text Windows uses for it. Any
 * other code gets a text naming its number.
 */
#include "platform/win32_error.h"

namespace korvane::platform {

std::string win32_error_text(Win32Status status) {
  switch (status) {
    case STATUS_OK: return "The operation completed successfully.";
    case STATUS_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case STATUS_REGISTRY_CORRUPT: return "The configuration registry database is corrupt.";
    case STATUS_REGISTRY_IO_FAILED:
      return "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, "
             "or write out, or flush, one of the files that contain the system's image of the registry.";
  }
  // Reached for codes outside the switch; a status of 1234 yields "Unknown error (1234)".
  return "Unknown error (" + std::to_string(status) + ")";
}

}  // namespace korvane::platform
