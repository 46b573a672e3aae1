#include "zorvik/topological_sort.hpp"

namespace zorvik {
// Placeholder until the ordering is built.
platform::Expected<std::vector<std::string>> topological_sort(const Script&) {
  return platform::make_error(kCycleDetected);
}
}  // namespace zorvik
