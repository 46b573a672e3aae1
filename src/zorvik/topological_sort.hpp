#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

inline constexpr const char* kCycleDetected = "Cycle detected in node graph";

// Kahn's algorithm. Fails with kCycleDetected on a cycle, repeated node ids, or an edge
// whose end names no node of the script.
platform::Expected<std::vector<std::string>> topological_sort(const Script& script);

// The same as positions in the script's node list, over its numbering; nothing when
// topological_sort fails.
std::optional<std::vector<std::uint32_t>> script_order(const Script& script,
                                                       const ScriptIndex& index);

// Each node's targets in edge order, packed into one array: those of node i are
// targets[first[i]] .. targets[first[i + 1] - 1].
struct PackedTargets {
  std::vector<std::uint32_t> first;  // count + 1 offsets
  std::vector<std::uint32_t> targets;
};
PackedTargets pack_targets(std::size_t count, const std::vector<NumberedEdge>& edges);

// The same over nodes numbered 0 .. count-1 and edges between those numbers: the nodes in an
// order that puts every edge's source first, nodes that no edge orders in number order; nothing
// on a cycle.
std::optional<std::vector<std::uint32_t>> topological_order(std::size_t count,
                                                            const std::vector<NumberedEdge>& edges);

}  // namespace zorvik
