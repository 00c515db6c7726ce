// The shell facility: addresses opened in the system's default handler.
#pragma once

#include "op_result.h"

#include <string_view>

namespace korvane::desktop {

// Web, mail and telephone addresses; nothing that names a local file or program.
bool opens_externally(std::string_view address);

OpResult<void> open_externally(std::string_view address);

}  // namespace korvane::desktop
