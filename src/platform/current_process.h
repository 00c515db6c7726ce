// The running process as the system sees it.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// The arguments the process was started with, its program first, as the system holds them.
std::vector<std::string> process_arguments();

// Whether the process runs as the system's superuser (root), which Chromium's sandbox refuses.
bool runs_as_superuser();

// Large memory blocks go back to the system as soon as they are freed, in this process and in the
// helper processes it starts from now on (the web engine's), rather than staying in the heap as
// free space after the one-off buffers of start-up and of loading pages.
void return_large_blocks_on_free();

}  // namespace korvane::platform
