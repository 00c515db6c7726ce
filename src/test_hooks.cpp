/*
 * Reads optional duration and folder overrides from environment variables, through one lookup that
 * yields nothing in builds without test hooks.
 */
#include "test_hooks.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace korvane {
namespace {

const char* test_variable([[maybe_unused]] const char* name) {
#if KORVANE_TEST_HOOKS
  return std::getenv(name);
#else
  return nullptr;
#endif
}

}  // namespace

std::chrono::milliseconds test_duration(const char* name, std::chrono::milliseconds value) {
  const char* text = test_variable(name);
  if (text == nullptr) return value;
  const std::string_view digits(text);
  long long milliseconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
  // The whole value must be one non-negative integer; '12ms', '-5' or an empty value keep the
  // default.
  if (error != std::errc() || end != digits.data() + digits.size() || milliseconds < 0) return value;
  return std::chrono::milliseconds(milliseconds);
}

std::filesystem::path test_folder(const char* name, std::filesystem::path value) {
  const char* text = test_variable(name);
  // Only a value starting with '/' is taken; an empty value has '\0' there and keeps the default.
  if (text == nullptr || text[0] != '/') return value;
  return text;
}

}  // namespace korvane
