// Writes each of its arguments after the first, as CommandLineToArgvW reads them from its command
// line, into the file that the first one names: as UTF-8, each ended by a NUL. Without arguments
// it ends at once.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count < 2) return 2;
  std::ofstream out(std::filesystem::path(arguments[1]), std::ios::binary);
  for (int i = 2; i < count; ++i) {
    const int length = static_cast<int>(wcslen(arguments[i]));
    std::string text(
        static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, arguments[i], length, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, arguments[i], length, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    out << text << '\0';
  }
  LocalFree(arguments);
}
