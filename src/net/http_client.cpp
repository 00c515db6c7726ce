#include "net/http_client.h"

#include "net/curl_transfers.h"
#include "net/system_proxy.h"
#include "net/tls_close.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace korvane::net {
namespace {

constexpr long MAX_REDIRECTS = 10;

struct Transfer {
  const std::atomic<bool>& cancelled;
  HttpResponse response;
  bool tls_alerted = false;  // the server's closing alert arrived on the hop's TLS connection
};

bool valid_header(const std::string& name, const std::string& value) {
  auto token_char = [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  auto value_char = [](unsigned char c) { return c != '\r' && c != '\n' && c != '\0'; };
  return !name.empty() && std::all_of(name.begin(), name.end(), token_char) &&
         std::all_of(value.begin(), value.end(), value_char);
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->response.body.append(data, size * count);
  return size * count;
}

// Each status line starts a new header block (redirects, a proxy's CONNECT answer): only the
// last one describes the response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& response = static_cast<Transfer*>(user)->response;
  const std::string_view line(data, size * count);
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

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled.load() ? 1 : 0;
}

// One request of a chain of redirects.
struct Hop {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  HeaderList headers;
};

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Scheme, host and port as libcurl reads them (the port also when the address leaves it out);
// none when the address does not parse.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;

  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

// The proxy address for one request of a chain, empty for a direct connection. An address the
// URL parser refuses goes direct, and the request then fails on it by itself.
std::string proxy_address(const ProxyChoice& choice, const std::string& url) {
  if (const auto* given = std::get_if<std::string>(&choice)) return *given;
  const std::optional<Origin> origin = origin_of(url);
  if (!origin) return {};
  return proxy_for(read_system_proxy_settings(), origin->scheme, origin->host,
                   static_cast<uint16_t>(std::stoi(origin->port)))
      .value_or(std::string());
}

// The address as the page gave it, for the request line that a proxy receives: libcurl would
// rebuild it and drop the "?" of an empty query. Only a plain-HTTP request through a proxy sends
// the whole address, and only an address of visible ASCII characters goes out verbatim.
std::optional<std::string> proxy_request_target(const std::string& url, const std::string& proxy) {
  if (proxy.empty() || !same_text(std::string_view(url).substr(0, 7), "http://")) return std::nullopt;
  const std::string target = url.substr(0, url.find('#'));
  const bool visible = std::all_of(target.begin(), target.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  if (!visible) return std::nullopt;
  return target;
}

// GET, POST and HEAD as libcurl knows them; any other method as a custom one.
void set_method(CURL* handle, const Hop& hop) {
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  if (hop.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || hop.body) {
    if (hop.method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    if (hop.body || hop.method == "POST") {
      const std::string body = hop.body.value_or(std::string());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }
}

// The next address: an absolute Location as sent, else libcurl's resolution of it.
std::optional<std::string> redirect_address(CURL* handle, const HttpResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (!same_text(name, "Location")) continue;
    if (same_text(std::string_view(value).substr(0, 7), "http://") ||
        same_text(std::string_view(value).substr(0, 8), "https://")) {
      return value;
    }
  }
  char* resolved = nullptr;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &resolved);
  if (!resolved) return std::nullopt;
  return std::string(resolved);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect leads, as browsers follow it: a 303, or a 301 or 302 after a POST, goes on as
// a GET without a body; credentials go only to the origin they were given for.
Hop redirected(const Hop& hop, long status, std::string location) {
  Hop next{std::move(location), hop.method, hop.body, hop.headers};
  if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
    next.method = "GET";
    next.body.reset();
  }
  if (origin_of(next.url) != origin_of(hop.url)) {
    std::erase_if(next.headers, [](const auto& header) {
      return same_text(header.first, "Authorization") || same_text(header.first, "Cookie");
    });
  }
  return next;
}

// Whether the body ran to the end of the connection: an HTTP/1 response that may carry a body
// and has neither a length nor chunked framing.
bool ends_at_close(CURL* handle, const Hop& hop, const HttpResponse& response) {
  long version = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
  if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return false;
  if (hop.method == "HEAD" || response.status < 200 || response.status == 204 || response.status == 304) return false;
  const auto framed = [](const auto& header) {
    if (same_text(header.first, "Content-Length")) return true;
    if (!same_text(header.first, "Transfer-Encoding")) return false;
    std::string codings = header.second;
    std::transform(codings.begin(), codings.end(), codings.begin(), [](unsigned char c) { return std::tolower(c); });
    return codings.find("chunked") != std::string::npos;
  };
  return std::none_of(response.headers.begin(), response.headers.end(), framed);
}

bool over_tls(CURL* handle) {
  char* scheme = nullptr;
  curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
  return scheme != nullptr && same_text(scheme, "https");
}

// What went wrong, as libcurl tells it: the transfer's own detail, else the code's description.
std::string failure_text(CURLcode code, const char* detail) {
  return *detail != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

const std::atomic<bool> NEVER_CANCELLED = false;

// One request and the redirects that follow from it, on one libcurl handle. Each hop is set up,
// performed by the caller (blocking or on the runtime), then read back.
class Exchange {
 public:
  static OpResult<std::unique_ptr<Exchange>> open(const HttpRequest& request, const std::atomic<bool>& cancelled) {
    curl_ready();
    for (const auto& [name, value] : request.headers) {
      if (!valid_header(name, value)) return op_error("invalid HTTP header: " + name);
    }
    std::unique_ptr<Exchange> exchange(new Exchange(request, cancelled));
    if (!exchange->curl_) return op_error("cannot create an HTTP transfer");
    exchange->configure();
    return exchange;
  }

  CURL* handle() const { return curl_.get(); }

  // Sets the handle up for the current hop.
  void start_hop() {
    headers_.reset();
    for (const auto& [name, value] : hop_.headers) {
      // "Name;" is libcurl's way of sending a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers_.reset(curl_slist_append(headers_.release(), line.c_str()));
    }
    CURL* handle = curl_.get();
    proxy_ = proxy_address(request_.proxy, hop_.url);
    target_ = proxy_request_target(hop_.url, proxy_);
    curl_easy_setopt(handle, CURLOPT_URL, hop_.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy_.c_str());
    curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, target_ ? target_->c_str() : nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
    set_method(handle, hop_);
    transfer_.response = {};
    transfer_.tls_alerted = false;
    error_[0] = '\0';
  }

  // The outcome once the hop performed with `code` was the last one; none while a redirect leads on.
  std::optional<OpResult<HttpResponse>> end_hop(CURLcode code) {
    CURL* handle = curl_.get();
    if (transfer_.cancelled.load()) return op_error(REQUEST_CANCELED);
    if (code != CURLE_OK) return op_error(failure_text(code, error_));

    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer_.response.status);
    if (is_redirect(transfer_.response.status)) {
      if (std::optional<std::string> location = redirect_address(handle, transfer_.response)) {
        if (redirects_ == MAX_REDIRECTS)
          return op_error("Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed");
        ++redirects_;
        hop_ = redirected(hop_, transfer_.response.status, std::move(*location));
        return std::nullopt;
      }
    }
    // A body that runs to the close of a TLS connection is whole only when the server said so; a
    // close without its alert may be anyone's, so the body may be cut short.
    if (tls_watched_ && over_tls(handle) && ends_at_close(handle, hop_, transfer_.response) && !transfer_.tls_alerted)
      return op_error(curl_easy_strerror(CURLE_PARTIAL_FILE));
    transfer_.response.url = hop_.url;
    return std::move(transfer_.response);
  }

 private:
  Exchange(const HttpRequest& request, const std::atomic<bool>& cancelled)
      : request_(request), transfer_{cancelled, {}}, hop_{request.url, request.method, request.body, request.headers} {}

  void configure() {
    CURL* handle = curl_.get();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request_.schemes.c_str());
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_);
    if (!request_.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request_.ca_file.c_str());
    if (request_.connect_timeout) {
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connect_timeout->count()));
    }
    // Only the request's proxy choice counts: an empty bypass list keeps the environment's out.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer_);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer_);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer_);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    tls_watched_ = watch_tls_close(handle, transfer_.tls_alerted);
  }

  const HttpRequest request_;
  // Declared before the handle: libcurl's callbacks may still reach it while the handle closes.
  Transfer transfer_;
  char error_[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_{curl_easy_init(), curl_easy_cleanup};
  bool tls_watched_ = false;
  // Redirects are followed here rather than by libcurl, so that every request's target and proxy
  // are its own.
  Hop hop_;
  long redirects_ = 0;
  // What the handle points at during the hop.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_{nullptr, curl_slist_free_all};
  std::string proxy_;
  std::optional<std::string> target_;
};

}  // namespace

OpResult<HttpResponse> send(const HttpRequest& request, const std::atomic<bool>& cancelled) {
  auto exchange = Exchange::open(request, cancelled);
  if (!exchange) return std::unexpected(exchange.error());
  for (;;) {
    (*exchange)->start_hop();
    if (auto outcome = (*exchange)->end_hop(curl_easy_perform((*exchange)->handle()))) return std::move(*outcome);
  }
}

OpResult<HttpResponse> send(const HttpRequest& request) { return send(request, NEVER_CANCELLED); }

asio::awaitable<OpResult<HttpResponse>> send_on_runtime(HttpRequest request) {
  auto exchange = Exchange::open(request, NEVER_CANCELLED);
  if (!exchange) co_return std::unexpected(exchange.error());
  // Its connections end with it, as those of a handle of its own would.
  curl_easy_setopt((*exchange)->handle(), CURLOPT_FORBID_REUSE, 1L);
  for (;;) {
    (*exchange)->start_hop();
    const CURLcode code = co_await run_transfer((*exchange)->handle());
    if (auto outcome = (*exchange)->end_hop(code)) co_return std::move(*outcome);
  }
}

}  // namespace korvane::net
