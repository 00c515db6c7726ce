// One HTTPS GET with libcurl, the whole body held in memory. Blocks the calling thread.
#pragma once

#include "op_result.h"

#include <string>

namespace korvane::proxy {

struct HttpsReply {
  long status = 0;
  std::string body;
};

// The peer is always verified: ca_file names the certificates to trust in place of the system's
// store, and is empty for the system's store. Goes through the system proxy as it is set at that
// moment, unless the host is on its bypass list. No time-out, no retry; redirects stay on HTTPS.
// A failure carries the client's message.
OpResult<HttpsReply> https_get(const std::string& url, const std::string& ca_file);

}  // namespace korvane::proxy
