// Whether a TLS server ended its side of a connection with the closing alert, the one sign that
// a body running to the end of the connection arrived whole over TLS.
#pragma once

#include <curl/curl.h>

namespace korvane::net {

// Sets `alerted` when a server of one of the handle's TLS connections sends its closing alert,
// for as long as the handle lives. False when this build's libcurl refuses a TLS connection
// closed without the alert by itself, and so nothing is watched.
bool watch_tls_close(CURL* handle, bool& alerted);

}  // namespace korvane::net
