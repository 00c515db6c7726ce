#include "runtime/runtime.h"

#include "runtime/console.h"

#include <asio/executor_work_guard.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace korvane::runtime {
namespace {

// Some steps hold their worker while they block (the delayed window show, taskkill, the file
// operations); with at least this many workers, a two-core computer still has workers left for
// the relay while they do.
constexpr unsigned MIN_WORKERS = 4;

// Never destroyed: detached tasks may still run while static destructors would run at exit.
struct Runtime {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(context);
  asio::thread_pool blocking{std::max(MIN_WORKERS, std::thread::hardware_concurrency())};

  Runtime() {
    const unsigned workers = std::max(MIN_WORKERS, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) {
      std::thread([this] { context.run(); }).detach();
    }
  }
};

Runtime& instance() {
  static Runtime* runtime = new Runtime;
  return *runtime;
}

}  // namespace

asio::io_context& context() { return instance().context; }

asio::any_io_executor executor() { return instance().context.get_executor(); }

asio::any_io_executor blocking_executor() { return instance().blocking.get_executor(); }

void report_task_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    console::err_line(std::string("task failed: ") + e.what());
  } catch (...) {
    console::err_line("task failed");
  }
}

}  // namespace korvane::runtime
