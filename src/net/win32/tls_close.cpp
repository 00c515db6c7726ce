// libcurl on Schannel fails a read that meets a TLS connection closed without the server's
// closing alert by itself.
#include "net/tls_close.h"

namespace korvane::net {

bool watch_tls_close(CURL*, bool&) { return false; }

}  // namespace korvane::net
