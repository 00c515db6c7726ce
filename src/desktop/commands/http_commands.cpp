/*
 * Runs the pages' HTTP requests in steps. fetch checks the config and the URL scope, starts the
 * request and answers with a request id. fetch_send waits for that request's outcome, answers with
 * the response head and keeps the body under a new id. fetch_read_body hands that body out once as
 * base64, and fetch_cancel drops either kind of id. One Fetches table under a mutex holds requests
 * and bodies with ids from a single counter; keep_only drops what a window's other documents left.
 */
#include "desktop/commands/http_commands.h"

#include "desktop/data/url_scope.h"
#include "net/http_client.h"
#include "runtime/runtime.h"

#include <QByteArray>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>

namespace korvane::desktop {
namespace {

using Outcome = OpResult<net::HttpResponse>;

// The document that started a request: its requests and bodies live no longer than it does.
struct Owner {
  std::string window_label;
  std::string document;

  bool operator==(const Owner&) const = default;
};

// A request in flight. Its outcome waits in `done` for the one fetch_send that takes it, and goes
// with the request when nobody does.
struct Pending {
  explicit Pending(Owner owner) : owner(std::move(owner)) {}

  Owner owner;
  // Atomic because the table sets it under its lock while net::send reads it on a blocking thread.
  std::atomic<bool> cancelled = false;
  // Lets only the first fetch_send for an id wait; a second one is refused.
  bool awaited = false;  // under the table's lock
  // Capacity one, so the single outcome is always accepted without waiting.
  asio::experimental::concurrent_channel<void(asio::error_code, Outcome)> done{runtime::executor(), 1};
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
    // The entry is in the table before the request runs, so a fetch_send that arrives at once
    // finds it.
    const uint32_t rid = add(pending);
    runtime::spawn(run(std::move(request), pending));
    return rid;
  }

  asio::awaitable<CommandResult> send(uint32_t rid, Owner owner) {
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard lock(mutex_);
      auto found = requests_.find(rid);
      // Unknown ids include cancelled requests and requests whose send has already finished.
      if (found == requests_.end()) co_return op_error("no request with id " + std::to_string(rid));
      if (found->second->awaited) {
        co_return op_error("the response of request " + std::to_string(rid) + " is already awaited");
      }
      pending = found->second;
      pending->awaited = true;
    }
    auto [error, outcome] = co_await pending->done.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    {
      std::lock_guard lock(mutex_);
      // Erased by pointer, not by id, because cancel or keep_only may already have removed the
      // entry while this send waited.
      std::erase_if(requests_, [&](const auto& entry) { return entry.second == pending; });
    }
    if (error) co_return op_error(error.message());
    // The body belongs to the document that called fetch_send.
    co_return head_of(std::move(outcome), std::move(owner));
  }

  CommandResult read_body(uint32_t rid) {
    std::unique_lock lock(mutex_);
    auto found = bodies_.find(rid);
    if (found == bodies_.end()) return op_error("no response body with id " + std::to_string(rid));
    // The body is moved out and erased, so a second read of the same id gets the "no response
    // body" error.
    std::string body = std::move(found->second.bytes);
    bodies_.erase(found);
    lock.unlock();
    // Base64 encoding happens after the lock is released.
    return QByteArray::fromStdString(body).toBase64().toStdString();
  }

  void cancel(uint32_t rid) {
    std::lock_guard lock(mutex_);
    if (auto found = requests_.find(rid); found != requests_.end()) {
      // The flag lets a running net::send stop; the id is gone from the table at once.
      found->second->cancelled = true;
      requests_.erase(found);
    }
    // Ids come from one counter, so rid names at most one request or one body, and erasing from
    // both maps covers either kind.
    bodies_.erase(rid);
  }

  // Drops what the window's other documents left: their requests stop, their bodies go.
  void keep_only(const std::string& window_label, const std::string& document) {
    const auto gone = [&](const Owner& owner) {
      // Only entries of the same window but another document are dropped.
      return owner.window_label == window_label && owner.document != document;
    };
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
    // Ids start at 1 and request and body ids share this counter.
    const uint32_t rid = ++last_rid_;
    requests_[rid] = std::move(pending);
    return rid;
  }

  static asio::awaitable<void> run(net::HttpRequest request, std::shared_ptr<Pending> pending) {
    // The lambda captures request and pending by reference; both live in this coroutine's frame
    // until run_blocking returns.
    const auto perform = [&] { return net::send(request, pending->cancelled); };
    Outcome outcome = co_await runtime::run_blocking(perform);
    // Room for one outcome: it never waits here.
    pending->done.try_send(asio::error_code(), std::move(outcome));
  }

  // The response head for the page; the body waits, under an id of its own, to be read.
  CommandResult head_of(Outcome outcome, Owner owner) {
    if (!outcome) return op_error(outcome.error());
    Json headers = Json::array();
    // Headers go to the page as [name, value] pairs, in the response's order.
    for (const auto& [name, value] : outcome->headers) headers.push_back({name, value});
    uint32_t body_rid;
    {
      std::lock_guard lock(mutex_);
      body_rid = ++last_rid_;
      bodies_[body_rid] = Body{std::move(owner), std::move(outcome->body)};
    }
    return Json{{"status", outcome->status},
                {"statusText", outcome->status_text},
                {"url", outcome->url},
                {"headers", headers},
                {"rid", body_rid}};
  }

  std::mutex mutex_;
  uint32_t last_rid_ = 0;
  std::map<uint32_t, std::shared_ptr<Pending>> requests_;
  std::map<uint32_t, Body> bodies_;
};

Fetches& fetches() {
  // Never deleted, so requests still running at exit find the table.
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
  // Absent headers read as an empty array; a pair that is not two strings refuses the whole
  // request.
  for (const Json& header : config.value("headers", Json::array())) {
    if (!header.is_array() || header.size() != 2 || !header[0].is_string() || !header[1].is_string()) {
      return op_error("invalid args `clientConfig`: headers must be [name, value] pairs of strings");
    }
    request.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
  }
  const Json data = config.value("data", Json());
  // A body that is not a string is ignored.
  if (data.is_string()) request.body = data.get<std::string>();
  const Json timeout = config.value("connectTimeout", Json());
  // The time must be a positive number and is truncated to whole milliseconds, e.g. 1500.7 becomes
  // 1500.
  if (timeout.is_number() && timeout.get<double>() > 0)
    request.connect_timeout = std::chrono::milliseconds(timeout.get<long>());
  request.proxy = proxy_for(config, request.url);
  return request;
}

CommandResult fetch(const Invocation& call) {
  auto config = call.args().find("clientConfig");
  if (config == call.args().end() || !config->is_object()) {
    return op_error("invalid args `clientConfig` for command `fetch`: expected an object");
  }
  auto request = fetch_request(*config);
  if (!request) return op_error(request.error());
  // The URL scope is checked after parsing and before anything is sent.
  if (auto allowed = check_url_scope(call.scope(), request->url); !allowed) return op_error(allowed.error());
  return fetches().start(std::move(*request), call);
}

asio::awaitable<CommandResult> fetch_send(Invocation call) {
  auto rid = rid_arg(call);
  if (!rid) co_return op_error(rid.error());
  auto sent = fetches().send(*rid, owner_of(call));
  co_return co_await std::move(sent);
}

CommandResult fetch_read_body(const Invocation& call) {
  auto rid = rid_arg(call);
  if (!rid) return op_error(rid.error());
  return fetches().read_body(*rid);
}

CommandResult fetch_cancel(const Invocation& call) {
  auto rid = rid_arg(call);
  if (!rid) return op_error(rid.error());
  fetches().cancel(*rid);
  return Json();
}

}  // namespace

void forget_other_documents_fetches(const std::string& window_label, const std::string& document) {
  fetches().keep_only(window_label, document);
}

HttpHeld http_held() { return fetches().held(); }

void add_http_commands(CommandTable& table) {
  table["plugin:http|fetch"] = CommandFunction(fetch);
  // fetch_send is a coroutine, so it is registered as a task, not a function.
  table["plugin:http|fetch_send"] = CommandTask(fetch_send);
  table["plugin:http|fetch_read_body"] = CommandFunction(fetch_read_body);
  table["plugin:http|fetch_cancel"] = CommandFunction(fetch_cancel);
}

}  // namespace korvane::desktop
