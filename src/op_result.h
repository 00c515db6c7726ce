// OpResult: a value or a human-readable error text, the result of every native operation.
#pragma once

#include <expected>
#include <string>

namespace korvane {

template <class T = void>
using OpResult = std::expected<T, std::string>;

inline std::unexpected<std::string> op_error(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace korvane
