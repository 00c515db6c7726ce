// The HTTP-client facility offered to the pages: "plugin:http|fetch" starts a request off the
// main thread and answers with its id, "fetch_send" awaits the response head, "fetch_read_body"
// takes the body, "fetch_cancel" abandons a request.
#pragma once

#include "desktop/framework_commands.h"

namespace korvane::desktop {

void add_http_commands(CommandTable& table);

}  // namespace korvane::desktop
