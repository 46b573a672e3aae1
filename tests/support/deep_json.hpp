#pragma once
// JSON texts nested to a chosen depth, for the engine's nesting limit.
#include <cstddef>
#include <string>

namespace testing_support {

// depth arrays, each holding the next: "[[]]" for 2.
inline std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace testing_support
