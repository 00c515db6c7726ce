/*
 * Finds the user's profile folder and roaming application data folder through
 * SHGetKnownFolderPath. A failed call or an empty path gives no value.
 */
#include "platform/home.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace korvane::platform {
namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = std::filesystem::path(path);
  // Freed whether or not the call succeeded; a null pointer left by a failed call is passed
  // through.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() { return known_folder(FOLDERID_Profile); }

std::optional<std::filesystem::path> data_dir() { return known_folder(FOLDERID_RoamingAppData); }

}  // namespace korvane::platform
