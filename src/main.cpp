/*
 * Hands the process to korvane::run, which ends it through std::exit.
 */
#include "lib.h"

int main() { korvane::run(); }
