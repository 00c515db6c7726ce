/*
 * Runs one HTTP or HTTPS request synchronously on the calling thread with libcurl and gathers
 * status, reason text, headers, body and final URL into a FetchResponse. perform_fetch validates
 * the caller's headers and configures an easy handle. It then hands one Transfer record to three
 * callbacks: on_header rebuilds the header list, on_body appends the body, and on_progress polls
 * the shared cancel flag, so that setting it from another thread aborts the transfer. The flag is
 * read again after the transfer, so a cancelled request reports FETCH_CANCELED whatever libcurl
 * returned.
 */
#include "desktop/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace korvane::desktop {
namespace {

// libcurl fails the request once a redirect chain is longer than this.
constexpr long MAX_REDIRECTS = 10;

// Reached by every callback through its user pointer; it refers to the caller's cancel flag, which
// must outlive the transfer.
struct Transfer {
  const std::atomic<bool>& cancelled;
  FetchResponse response;
};

// The name must be a non-empty token; the value may hold anything but CR, LF and NUL, any of which
// would end the header line inside the request.
bool valid_header(const std::string& name, const std::string& value) {
  auto token_char = [](unsigned char c) { return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos; };
  auto value_char = [](unsigned char c) { return c != '\r' && c != '\n' && c != '\0'; };
  return !name.empty() && std::all_of(name.begin(), name.end(), token_char) &&
         std::all_of(value.begin(), value.end(), value_char);
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// libcurl treats a return other than size * count as an error, so the whole chunk is always
// appended and acknowledged.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->response.body.append(data, size * count);
  return size * count;
}

// Each status line starts a new header block (redirects, a proxy's CONNECT answer): only the
// last one describes the response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& response = static_cast<Transfer*>(user)->response;
  const std::string_view line(data, size * count);
  // For "HTTP/1.1 404 Not Found" the second space follows the code and status_text becomes "Not
  // Found"; for "HTTP/2 200" there is no second space and it becomes "".
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    const auto code = line.find(' ');
    const auto reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    response.status_text = reason == std::string_view::npos ? "" : trim(line.substr(reason + 1));
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// A non-zero return makes libcurl abort the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled.load() ? 1 : 0;
}

}  // namespace

OpResult<FetchResponse> perform_fetch(const FetchRequest& request, const std::atomic<bool>& cancelled) {
  static std::once_flag global_init;
  // call_once runs libcurl's global setup only once in the process, even when several threads
  // fetch at the same time.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  // All headers are checked before any handle is made, so one bad header fails the whole request.
  for (const auto& [name, value] : request.headers) {
    if (!valid_header(name, value)) return op_error("invalid HTTP header: " + name);
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return op_error("cannot create an HTTP transfer");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl_slist_append returns the list head, so ownership is released and taken back on each
    // append.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }

  Transfer transfer{cancelled, {}};
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Restricting redirect protocols too keeps a redirect from switching to any scheme but http and
  // https.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  // An empty string asks for every encoding libcurl supports, and it decompresses the body to
  // match.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  // Without signals libcurl can be used from several threads at once.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // GET, POST and HEAD as libcurl knows them, so that redirects change the method as browsers do.
  static const std::string no_body;
  // POSTFIELDS does not copy, so the body must stay alive during the perform; the static empty
  // string gives a valid pointer when there is no body.
  const std::string& body = request.body ? *request.body : no_body;
  if (request.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !request.body) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // Any other method text replaces the verb; with a body, as for PUT, the payload is sent, and
    // without one, as for DELETE, none is.
    if (request.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A POST without a body still sends an empty one of size 0.
    if (request.body || request.method == "POST") {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
  }
  // Only the connect phase is bounded here; the transfer as a whole ends only on completion, on
  // error or on cancel.
  if (request.connect_timeout_ms) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, *request.connect_timeout_ms);
  if (!request.proxy.empty()) curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // The progress callback, and with it cancelling, only runs when this is 0.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle);
  // Cancel is checked before the result code, since an aborted transfer also returns an error
  // code.
  if (cancelled.load()) return op_error(FETCH_CANCELED);
  // The error buffer usually holds a more specific text than the generic one for the code.
  if (code != CURLE_OK) return op_error(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));

  // The status is that of the last response after redirects, matching the header block on_header
  // kept.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  transfer.response.url = effective ? effective : request.url;
  return std::move(transfer.response);
}

}  // namespace korvane::desktop
