/*
 * Performs one HTTPS GET with libcurl on the calling thread, collecting the body in memory and
 * returning the final status after at most ten redirects. The URL is first split with curl's URL
 * parser so the system proxy settings can choose a proxy for its scheme, host and port. That
 * choice, or none, replaces any proxy the environment would supply. libcurl's global setup runs
 * once per process, on the first call from any thread.
 */
#include "proxy/https_get.h"

#include "proxy/download_proxy.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace korvane::proxy {
namespace {

size_t append_body(char* data, size_t size, size_t count, void* body) {
  // Returning the full byte count tells libcurl everything was taken; any other value would abort
  // the transfer with a write error.
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string client_message(CURLcode code, const char* detail) {
  // The error buffer holds a more specific message when libcurl filled it; otherwise the generic
  // text for the code is used.
  return *detail != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

// The system proxy that serves the address now; none for a direct connection or an address the
// URL parser refuses (the request then fails on it by itself).
std::optional<std::string> system_proxy_for(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> parts(curl_url(), curl_url_cleanup);
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(parts.get(), which, &text, flags) != CURLUE_OK) return std::string();
    std::string copy(text);
    curl_free(text);
    return copy;
  };
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (port.empty()) return std::nullopt;
  return proxy_for(read_system_proxy_settings(), part(CURLUPART_SCHEME, 0), part(CURLUPART_HOST, 0),
                   static_cast<uint16_t>(std::stoi(port)));
}

}  // namespace

OpResult<HttpsReply> https_get(const std::string& url, const std::string& ca_file) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return op_error("failed to initialise the download client");
  char detail[CURL_ERROR_SIZE] = {};
  HttpsReply reply;
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals, which matters when requests run on threads other than the
  // main one.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  if (!ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
  // The system proxy alone decides: an empty proxy and bypass list keep the environment's out.
  const auto proxy = system_proxy_for(url);
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "");

  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) return op_error(client_message(code, detail));
  // Read only after a successful transfer; with redirects followed, it is the last response's
  // code.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace korvane::proxy
