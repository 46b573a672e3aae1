#pragma once
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

inline constexpr const char* kCycleDetected = "Cycle detected in node graph";

// Kahn's algorithm. Fails with kCycleDetected on a cycle, repeated node ids, or an edge
// whose end names no node of the script.
platform::Expected<std::vector<std::string>> topological_sort(const Script& script);
// The same over nodes and edges held elsewhere.
platform::Expected<std::vector<std::string>> topological_sort(
    const std::vector<const Node*>& nodes, const std::vector<const Edge*>& edges);

}  // namespace zorvik
