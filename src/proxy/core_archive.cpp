#include "proxy/config.h"

namespace korvane::proxy {

OpResult<> extract_core_archive() { return op_error("unpacking the core archive is not built yet"); }

}  // namespace korvane::proxy
