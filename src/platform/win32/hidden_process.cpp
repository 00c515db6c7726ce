/*
 * Helpers for starting a system program without a window. system_program builds the program's full
 * path, and quote_argument builds one word of its command line. start_hidden creates the process
 * with an attribute list that limits inheritance to the single output handle. Callers join the
 * quoted words into the line and pass an inheritable handle as output.
 */
#include "hidden_process.h"

#include "system_error.h"

#include <memory>
#include <vector>

namespace korvane::platform {

std::wstring system_program(std::wstring_view file_name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // GetSystemDirectoryW returns the length it needs when the folder does not fit, and 0 on
  // failure. Either way the path is then empty, and the result is file_name alone.
  std::wstring path(folder, length < MAX_PATH ? length : 0);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + std::wstring(file_name);
}

std::wstring quote_argument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

OpResult<HANDLE> start_hidden(const std::wstring& program, std::wstring command_line, HANDLE output) {
  // Only `output` is inherited, never whatever else this process has open.
  SIZE_T list_size = 0;
  // This first call only reports the size the list needs; its failure here is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return op_error(last_error_text());
  // From here on, every return deletes the list, including the returns after CreateProcessW.
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)> cleanup(
      attributes, &DeleteProcThreadAttributeList);
  HANDLE inherited[] = {output};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                 nullptr, nullptr)) {
    return op_error(last_error_text());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  // The child's standard input is this process's standard input handle, as it stands.
  startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // Inheritance must be turned on for the handle list to apply at all, and output must itself be
  // inheritable.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &started)) {
    return op_error(last_error_text());
  }
  // Only the process handle is returned; the thread handle is closed at once.
  CloseHandle(started.hThread);
  return started.hProcess;
}

}  // namespace korvane::platform
