// The running process as the system sees it.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// The arguments the process was started with, its program first, as the system holds them.
std::vector<std::string> process_arguments();

// Whether the process runs as the system's superuser (root), which Chromium's sandbox refuses.
bool runs_as_superuser();

}  // namespace korvane::platform
