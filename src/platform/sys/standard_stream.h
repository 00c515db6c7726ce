// The process's standard output and standard error, written to directly: the one call of the
// system that the runtime itself needs, so it sits in a layer below the runtime.
#pragma once

#include <string_view>

namespace korvane::sys {

enum class StandardStream { output, error };

// Writes every byte in as few calls as the system allows, continuing after interruptions. A
// closed or missing stream loses the bytes; nothing else could be done with them.
void write_standard_stream(StandardStream stream, std::string_view bytes);

}  // namespace korvane::sys
