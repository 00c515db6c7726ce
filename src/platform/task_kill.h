// `taskkill /F /IM image_name`, run to its end with its output discarded: force-ends every process
// of this user whose executable file is named image_name. Off Windows the processes are found in
// /proc. Finding none, or failing to end one, is no failure, as with taskkill.
#pragma once

#include "op_result.h"

#include <string_view>

namespace korvane::platform {

// Fails only when the processes cannot be looked at at all (taskkill could not be started),
// with the system's error text. Blocks the calling thread until the ended processes are gone.
OpResult<> taskkill_image(std::string_view image_name);

}  // namespace korvane::platform
