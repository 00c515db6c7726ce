// The lines a piece of code prints on standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korvane::testing {

struct Printed {
  std::vector<std::string> out;
  std::vector<std::string> err;

  bool mentions(const std::string& text) const {
    for (const auto* lines : {&out, &err}) {
      for (const auto& line : *lines) {
        if (line.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `code` with file descriptors 1 and 2 redirected, as the console writes to them directly.
template <class F>
Printed capture_console(F&& code) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  code();
  Printed printed;
  printed.out = lines_of(::testing::internal::GetCapturedStdout());
  printed.err = lines_of(::testing::internal::GetCapturedStderr());
  return printed;
}

}  // namespace korvane::testing
