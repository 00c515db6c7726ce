/*
 * Runs a function on a new named thread with the requested stack size and waits for it to end
 * before returning.
 */
#include "platform/thread.h"

#include "system_error.h"

#include <pthread.h>

#include <string>

namespace korvane::platform {
namespace {

struct ThreadStart {
  std::string name;
  // A reference to the caller's function; start lives on run_on_thread's stack, which the join
  // keeps alive for the thread's whole run.
  const std::function<void()>& body;
};

void* thread_entry(void* start) {
  const auto& thread = *static_cast<ThreadStart*>(start);
  // Linux keeps at most 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), thread.name.substr(0, 15).c_str());
  thread.body();
  return nullptr;
}

}  // namespace

OpResult<> run_on_thread(std::string_view name, size_t stack_size, const std::function<void()>& body) {
  ThreadStart start{std::string(name), body};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  // start is handed over by address, so it must outlive the thread, which the join below ensures.
  const int error = pthread_create(&thread, &attributes, thread_entry, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return op_error(system_error_text(error));
  // The caller blocks here until body returns.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace korvane::platform
