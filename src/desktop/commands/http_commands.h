// The HTTP-client facility offered to the pages: "plugin:http|fetch" starts a request off the
// main thread and answers with its id, "fetch_send" awaits the response head, "fetch_read_body"
// takes the body, "fetch_cancel" abandons a request.
#pragma once

#include "desktop/commands/framework_commands.h"

namespace korvane::desktop {

void add_http_commands(CommandTable& table);

// A window's requests and unread bodies live as long as the document that made them: when it
// shows another one (or closes, with an empty document), the earlier documents' go.
void forget_other_documents_fetches(const std::string& window_label, const std::string& document);

// What the facility holds for the pages: requests not yet answered and bodies not yet read.
struct HttpHeld {
  size_t requests = 0;
  size_t bodies = 0;
};
HttpHeld http_held();

}  // namespace korvane::desktop
