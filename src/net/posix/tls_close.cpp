// libcurl on OpenSSL takes a TLS connection that the server closed without its closing alert for
// the end of the data, so a cut body that runs to the close looks whole: the alert is watched
// for here, on every TLS context libcurl makes for the handle.
#include "net/tls_close.h"

#include <openssl/ssl.h>

namespace korvane::net {
namespace {

void on_tls_message(int write_p, int, int content_type, const void* buf, size_t len, SSL*, void* arg) {
  const auto* bytes = static_cast<const unsigned char*>(buf);
  if (write_p == 0 && content_type == SSL3_RT_ALERT && len >= 2 && bytes[1] == SSL_AD_CLOSE_NOTIFY)
    *static_cast<bool*>(arg) = true;
}

CURLcode on_tls_context(CURL*, void* context, void* alerted) {
  auto* tls = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_msg_callback(tls, on_tls_message);
  SSL_CTX_set_msg_callback_arg(tls, alerted);
  return CURLE_OK;
}

}  // namespace

bool watch_tls_close(CURL* handle, bool& alerted) {
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &alerted);
  return true;
}

}  // namespace korvane::net
