/*
 * Runs a generator callback and turns any std::exception into a named message on stderr and exit
 * status 1.
 */
#include "generator_main.h"

#include <exception>
#include <iostream>

namespace korvane::tools {

int run_generator(std::string_view name, const std::function<void()>& generate) {
  try {
    generate();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace korvane::tools
