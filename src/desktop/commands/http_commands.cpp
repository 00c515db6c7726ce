#include "desktop/commands/http_commands.h"

#include "desktop/data/url_scope.h"
#include "net/http_client.h"
#include "runtime/runtime.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>

namespace korvane::desktop {
namespace {

// The document that started a request: its requests and bodies live no longer than it does.
struct Owner {
  std::string window_label;
  std::string document;

  bool operator==(const Owner&) const = default;
};

// A request in flight: its result once done, and the fetch_send waiting for it.
struct Pending {
  explicit Pending(Owner owner) : owner(std::move(owner)) {}

  Owner owner;
  std::atomic<bool> cancelled = false;
  std::optional<OpResult<net::HttpResponse>> result;
  std::optional<Invocation> waiter;
};

// A response body that its page has not read yet.
struct Body {
  Owner owner;
  std::string bytes;
};

Owner owner_of(const Invocation& call) { return Owner{call.window_label(), call.document()}; }

class Fetches {
 public:
  uint32_t start(net::HttpRequest request, const Invocation& call) {
    auto pending = std::make_shared<Pending>(owner_of(call));
    const uint32_t rid = add(pending);
    runtime::spawn(run(std::move(request), pending));
    return rid;
  }

  void send(uint32_t rid, const Invocation& call) {
    std::unique_lock lock(mutex_);
    auto found = requests_.find(rid);
    if (found == requests_.end()) return call.reject("no request with id " + std::to_string(rid));
    auto pending = found->second;
    if (pending->waiter) return call.reject("the response of request " + std::to_string(rid) + " is already awaited");
    if (!pending->result) {
      pending->waiter = call;
      return;
    }
    requests_.erase(found);
    lock.unlock();
    answer(std::move(*pending->result), call);
  }

  void read_body(uint32_t rid, const Invocation& call) {
    std::unique_lock lock(mutex_);
    auto found = bodies_.find(rid);
    if (found == bodies_.end()) return call.reject("no response body with id " + std::to_string(rid));
    std::string body = std::move(found->second.bytes);
    bodies_.erase(found);
    lock.unlock();
    call.resolve(QByteArray::fromStdString(body).toBase64().toStdString());
  }

  void cancel(uint32_t rid) {
    std::lock_guard lock(mutex_);
    if (auto found = requests_.find(rid); found != requests_.end()) {
      found->second->cancelled = true;
      requests_.erase(found);
    }
    bodies_.erase(rid);
  }

  // Drops what the window's other documents left: their requests stop, their bodies go.
  void keep_only(const std::string& window_label, const std::string& document) {
    const auto gone = [&](const Owner& owner) { return owner.window_label == window_label && owner.document != document; };
    std::lock_guard lock(mutex_);
    std::erase_if(requests_, [&](const auto& entry) {
      if (!gone(entry.second->owner)) return false;
      entry.second->cancelled = true;
      return true;
    });
    std::erase_if(bodies_, [&](const auto& entry) { return gone(entry.second.owner); });
  }

  HttpHeld held() {
    std::lock_guard lock(mutex_);
    return HttpHeld{requests_.size(), bodies_.size()};
  }

 private:
  uint32_t add(std::shared_ptr<Pending> pending) {
    std::lock_guard lock(mutex_);
    const uint32_t rid = ++last_rid_;
    requests_[rid] = std::move(pending);
    return rid;
  }

  asio::awaitable<void> run(net::HttpRequest request, std::shared_ptr<Pending> pending) {
    auto result = co_await runtime::run_blocking([&] { return net::send(request, pending->cancelled); });
    std::unique_lock lock(mutex_);
    if (!pending->waiter) {
      // Kept only while the request is still in the table; a dropped one goes with its result.
      pending->result = std::move(result);
      co_return;
    }
    Invocation waiter = std::move(*pending->waiter);
    pending->waiter.reset();
    std::erase_if(requests_, [&](const auto& entry) { return entry.second == pending; });
    lock.unlock();
    answer(std::move(result), waiter);
  }

  void answer(OpResult<net::HttpResponse> result, const Invocation& call) {
    if (!result) return call.reject(result.error());
    Json headers = Json::array();
    for (const auto& [name, value] : result->headers) headers.push_back({name, value});
    uint32_t body_rid;
    {
      std::lock_guard lock(mutex_);
      body_rid = ++last_rid_;
      bodies_[body_rid] = Body{owner_of(call), std::move(result->body)};
    }
    call.resolve({{"status", result->status},
                  {"statusText", result->status_text},
                  {"url", result->url},
                  {"headers", headers},
                  {"rid", body_rid}});
  }

  std::mutex mutex_;
  uint32_t last_rid_ = 0;
  std::map<uint32_t, std::shared_ptr<Pending>> requests_;
  std::map<uint32_t, Body> bodies_;
};

Fetches& fetches() {
  static Fetches* table = new Fetches;  // outlives detached requests at exit
  return *table;
}

OpResult<uint32_t> rid_arg(const Invocation& call) {
  auto rid = call.args().find("rid");
  if (rid == call.args().end() || !rid->is_number_unsigned()) {
    return op_error("invalid args `rid` for command `" + call.command() + "`: expected a request id");
  }
  return rid->get<uint32_t>();
}

// A proxy given as an address or as { url }.
std::string proxy_address(const Json& proxy, const char* kind) {
  auto entry = proxy.find(kind);
  if (entry == proxy.end()) return {};
  if (entry->is_string()) return entry->get<std::string>();
  if (entry->is_object() && entry->value("url", Json()).is_string()) return (*entry)["url"].get<std::string>();
  return {};
}

// The proxy for the request's scheme: its own entry first, else the one for all traffic.
std::string proxy_for(const Json& config, const std::string& url) {
  auto proxy = config.find("proxy");
  if (proxy == config.end() || !proxy->is_object()) return {};
  std::string own = proxy_address(*proxy, url.starts_with("https:") ? "https" : "http");
  return own.empty() ? proxy_address(*proxy, "all") : own;
}

OpResult<net::HttpRequest> fetch_request(const Json& config) {
  net::HttpRequest request;
  if (!config.value("url", Json()).is_string()) return op_error("invalid args `clientConfig`: missing url");
  request.url = config["url"].get<std::string>();
  if (config.value("method", Json()).is_string()) request.method = config["method"].get<std::string>();
  for (const Json& header : config.value("headers", Json::array())) {
    if (!header.is_array() || header.size() != 2 || !header[0].is_string() || !header[1].is_string()) {
      return op_error("invalid args `clientConfig`: headers must be [name, value] pairs of strings");
    }
    request.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
  }
  const Json data = config.value("data", Json());
  if (data.is_string()) request.body = data.get<std::string>();
  const Json timeout = config.value("connectTimeout", Json());
  if (timeout.is_number() && timeout.get<double>() > 0) request.connect_timeout = std::chrono::milliseconds(timeout.get<long>());
  request.proxy = proxy_for(config, request.url);
  return request;
}

}  // namespace

void forget_other_documents_fetches(const std::string& window_label, const std::string& document) {
  fetches().keep_only(window_label, document);
}

HttpHeld http_held() { return fetches().held(); }

void add_http_commands(CommandTable& table) {
  table["plugin:http|fetch"] = [](const Invocation& call, const UrlScope* scope) {
    auto config = call.args().find("clientConfig");
    if (config == call.args().end() || !config->is_object()) {
      return call.reject("invalid args `clientConfig` for command `fetch`: expected an object");
    }
    auto request = fetch_request(*config);
    if (!request) return call.reject(request.error());
    if (auto allowed = check_url_scope(scope, request->url); !allowed) return call.reject(allowed.error());
    call.resolve(fetches().start(std::move(*request), call));
  };
  table["plugin:http|fetch_send"] = [](const Invocation& call, const UrlScope*) {
    auto rid = rid_arg(call);
    if (!rid) return call.reject(rid.error());
    fetches().send(*rid, call);
  };
  table["plugin:http|fetch_read_body"] = [](const Invocation& call, const UrlScope*) {
    auto rid = rid_arg(call);
    if (!rid) return call.reject(rid.error());
    fetches().read_body(*rid, call);
  };
  table["plugin:http|fetch_cancel"] = [](const Invocation& call, const UrlScope*) {
    auto rid = rid_arg(call);
    if (!rid) return call.reject(rid.error());
    fetches().cancel(*rid);
    call.resolve(nullptr);
  };
}

}  // namespace korvane::desktop
