// An HTTP status as people read it: the code and its standard reason phrase.
#pragma once

#include <string>

namespace korvane::proxy {

// "404 Not Found"; a code without a standard phrase shows "<unknown status code>".
std::string status_text(long code);

}  // namespace korvane::proxy
