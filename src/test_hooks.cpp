#include "test_durations.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace korvane {

std::chrono::milliseconds test_duration([[maybe_unused]] const char* name, std::chrono::milliseconds value) {
#if KORVANE_TEST_HOOKS
  const char* text = std::getenv(name);
  if (text == nullptr) return value;
  const std::string_view digits(text);
  long long milliseconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
  if (error == std::errc() && end == digits.data() + digits.size() && milliseconds >= 0) {
    return std::chrono::milliseconds(milliseconds);
  }
#endif
  return value;
}

}  // namespace korvane
