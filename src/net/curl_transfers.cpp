#include "net/curl_transfers.h"

#include "runtime/runtime.h"

#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace korvane::net {
namespace {

using Done = std::function<void(CURLcode)>;

// A socket that libcurl wants watched, wrapped without being owned: libcurl opens and closes it.
struct Watch {
  explicit Watch(asio::io_context& context) : socket(context) {}

  asio::ip::tcp::socket socket;
  int wanted = CURL_POLL_NONE;
  bool reading = false;  // a wait for it to become readable is under way
  bool writing = false;
  bool released = false;
};

// Every call into the multi handle runs on one strand, as libcurl requires of a multi handle;
// the transfers' waits are the runtime's socket and timer waits.
class Transfers {
 public:
  Transfers() {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  // From any thread; `done` is called on the strand once the transfer has ended.
  void start(CURL* handle, Done done) {
    asio::post(strand_, [this, handle, done = std::move(done)]() mutable {
      const CURLMcode added = curl_multi_add_handle(multi_, handle);
      if (added != CURLM_OK) {
        done(CURLE_FAILED_INIT);
        return;
      }
      running_.emplace(handle, std::move(done));
    });
  }

 private:
  static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<Transfers*>(self)->watch(socket, what);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) {
    static_cast<Transfers*>(self)->schedule(timeout_ms);
    return 0;
  }

  void watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
      const auto found = watched_.find(socket);
      if (found == watched_.end()) return;
      // Ends its waits; their handlers see it released and do nothing.
      found->second->released = true;
      asio::error_code ignored;
      found->second->socket.release(ignored);
      watched_.erase(found);
      return;
    }
    auto& entry = watched_[socket];
    if (!entry) {
      entry = std::make_shared<Watch>(runtime::context());
      asio::error_code error;
      entry->socket.assign(asio::ip::tcp::v4(), socket, error);
      if (error) {
        // A socket the runtime cannot watch fails its transfer rather than stalling it.
        watched_.erase(socket);
        asio::post(strand_, [this, socket] { act(socket, CURL_CSELECT_ERR); });
        return;
      }
    }
    entry->wanted = what;
    arm(socket, entry);
  }

  void arm(curl_socket_t socket, const std::shared_ptr<Watch>& entry) {
    if ((entry->wanted & CURL_POLL_IN) != 0 && !entry->reading) {
      entry->reading = true;
      wait(socket, entry, asio::socket_base::wait_read);
    }
    if ((entry->wanted & CURL_POLL_OUT) != 0 && !entry->writing) {
      entry->writing = true;
      wait(socket, entry, asio::socket_base::wait_write);
    }
  }

  void wait(curl_socket_t socket, std::shared_ptr<Watch> entry, asio::socket_base::wait_type type) {
    entry->socket.async_wait(type, asio::bind_executor(strand_, [this, socket, entry, type](asio::error_code error) {
                               const bool read = type == asio::socket_base::wait_read;
                               (read ? entry->reading : entry->writing) = false;
                               if (entry->released) return;
                               // libcurl may no longer want this direction; a later wish arms a wait of its own.
                               if ((entry->wanted & (read ? CURL_POLL_IN : CURL_POLL_OUT)) == 0) return;
                               act(socket, error ? CURL_CSELECT_ERR : read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                               if (!entry->released) arm(socket, entry);
                             }));
  }

  void schedule(long timeout_ms) {
    if (timeout_ms < 0) {
      timer_.cancel();
      return;
    }
    timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    timer_.async_wait(asio::bind_executor(strand_, [this](asio::error_code error) {
      if (!error) act(CURL_SOCKET_TIMEOUT, 0);
    }));
  }

  // Lets libcurl go on with what the socket (or the timer) brought, then hands ended transfers back.
  void act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* handle = message->easy_handle;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_, handle);
      const auto found = running_.find(handle);
      if (found == running_.end()) continue;
      Done done = std::move(found->second);
      running_.erase(found);
      done(result);
    }
  }

  asio::strand<asio::any_io_executor> strand_ = asio::make_strand(runtime::executor());
  CURLM* multi_ = curl_multi_init();
  asio::steady_timer timer_{strand_};
  std::map<curl_socket_t, std::shared_ptr<Watch>> watched_;
  std::map<CURL*, Done> running_;
};

// Never destroyed, as the runtime it runs on.
Transfers& transfers() {
  static Transfers* instance = [] {
    curl_ready();
    return new Transfers;
  }();
  return *instance;
}

}  // namespace

void curl_ready() {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

asio::awaitable<CURLcode> run_transfer(CURL* handle) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(CURLcode)>(
      [handle](auto handler) {
        // Shared, so that the copyable callback can carry it; called once, on the handler's executor.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        transfers().start(handle, [shared](CURLcode result) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, result] { std::move (*shared)(result); });
        });
      },
      asio::use_awaitable);
}

}  // namespace korvane::net
