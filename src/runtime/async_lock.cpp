#include "runtime/async_lock.h"

namespace korvane::runtime {

void AsyncLock::unlock() {
  std::move_only_function<void()> next;
  {
    std::lock_guard guard(state_lock_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the next waiter, so no newcomer can take it in between.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();
}

}  // namespace korvane::runtime
