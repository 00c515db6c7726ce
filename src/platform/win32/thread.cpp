/*
 * Runs a body on a new Win32 thread with a chosen stack reservation and blocks until the thread
 * ends. thread_entry names the thread and then calls the body.
 */
#include "platform/thread.h"

#include "system_error.h"

#include <windows.h>

#include <string>

namespace korvane::platform {
namespace {

struct ThreadStart {
  std::wstring name;
  // The body is held by reference, and start lives on the caller's stack. Both stay valid because
  // run_on_thread waits for the thread to end before it returns.
  const std::function<void()>& body;
};

DWORD WINAPI thread_entry(void* start) {
  const auto& thread = *static_cast<ThreadStart*>(start);
  // SetThreadDescription came with Windows 10; older systems keep the thread unnamed.
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time, so the program still loads on systems where the function is missing.
  if (const auto describe = reinterpret_cast<Describe>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")))) {
    describe(GetCurrentThread(), thread.name.c_str());
  }
  thread.body();
  return 0;
}

}  // namespace

OpResult<> run_on_thread(std::string_view name, size_t stack_size, const std::function<void()>& body) {
  ThreadStart start{to_wide(name), body};
  // stack_size is reserved as address space for the stack rather than committed up front.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return op_error(last_error_text());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace korvane::platform
