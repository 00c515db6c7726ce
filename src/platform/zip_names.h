// Names of ZIP entries: the stored name as text, and the safe relative path it unpacks to.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::platform {

// The stored name as UTF-8: taken as it is when the entry is flagged UTF-8 (and is), else read
// as code page 437.
std::string decode_zip_name(std::string_view raw, bool flagged_utf8);

// The name cut at its first NUL, split at "/" and "\", with only its ordinary components kept
// (no root, drive prefix, "." or ".."), so that it never leads outside the folder it is joined to.
std::filesystem::path sanitise_zip_name(std::string_view name);

// A folder entry's stored name ends with "/" or "\".
bool is_zip_folder_name(std::string_view name);

}  // namespace korvane::platform
