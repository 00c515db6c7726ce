// A lock for tasks: waiting for it suspends the task and never holds a runtime thread. Waiters
// are let in one at a time, in the order in which they asked.
#pragma once

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace korvane::runtime {

class AsyncLock {
 public:
  // Held until destroyed; then the longest waiter, if any, takes the lock.
  class Guard {
   public:
    explicit Guard(AsyncLock& lock) : lock_(&lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }

    // Lets go before the guard's own end.
    void release() {
      if (lock_ != nullptr) std::exchange(lock_, nullptr)->unlock();
    }

   private:
    AsyncLock* lock_;
  };

  asio::awaitable<Guard> lock() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto resume) { enqueue(std::move(resume)); }, asio::use_awaitable);
    co_return Guard(*this);
  }

 private:
  template <class Handler>
  void enqueue(Handler resume) {
    std::unique_lock guard(state_lock_);
    if (!held_) {
      held_ = true;
      guard.unlock();
      asio::post(std::move(resume));
      return;
    }
    waiters_.emplace_back([resume = std::move(resume)]() mutable { asio::post(std::move(resume)); });
  }

  void unlock();

  std::mutex state_lock_;
  bool held_ = false;
  std::deque<std::move_only_function<void()>> waiters_;
};

}  // namespace korvane::runtime
