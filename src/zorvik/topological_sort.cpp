#include "zorvik/topological_sort.hpp"

#include <cstddef>

namespace zorvik {

platform::Expected<std::vector<std::string>> topological_sort(const Script& script) {
  std::optional<ScriptIndex> local;
  const auto order = script_order(script, index_of(script, local));
  if (!order) return platform::make_error(kCycleDetected);
  std::vector<std::string> ids;
  ids.reserve(order->size());
  for (const std::uint32_t i : *order) ids.push_back(script.nodes[i].id);
  return ids;
}

std::optional<std::vector<std::uint32_t>> script_order(const Script& script,
                                                       const ScriptIndex& index) {
  // With no nodes nothing can be placed, so nothing that names no node can reach the order.
  if (script.nodes.empty()) return std::vector<std::uint32_t>{};
  // A repeated id would be placed once for two nodes, so it is refused. An edge to or from an
  // id that is no node could make the counts agree while the order holds an id that names
  // nothing, so it is refused as well.
  if (index.node_ids != script.nodes.size()) return std::nullopt;
  for (const auto& [source, target] : index.edge_id)
    if (source >= index.node_ids || target >= index.node_ids) return std::nullopt;
  // With every id distinct, a node's number is its position.
  return topological_order(script.nodes.size(), index.edge_id);
}

PackedTargets pack_targets(std::size_t count, const std::vector<NumberedEdge>& edges) {
  PackedTargets packed{std::vector<std::uint32_t>(count + 1, 0),
                       std::vector<std::uint32_t>(edges.size())};
  for (const auto& edge : edges) ++packed.first[edge.first + 1];
  for (std::size_t i = 0; i < count; ++i) packed.first[i + 1] += packed.first[i];
  std::vector<std::uint32_t> filled(packed.first.begin(), packed.first.end() - 1);
  for (const auto& [source, target] : edges) packed.targets[filled[source]++] = target;
  return packed;
}

std::optional<std::vector<std::uint32_t>> topological_order(
    std::size_t count, const std::vector<NumberedEdge>& edges) {
  const auto [first, targets] = pack_targets(count, edges);
  std::vector<std::uint32_t> in_degree(count, 0);
  for (const auto& edge : edges) ++in_degree[edge.second];

  // Kahn's algorithm, seeded in node order so that unordered nodes keep their order. The order
  // itself is the queue: ids are placed at its back and taken from the front.
  std::vector<std::uint32_t> order;
  order.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (in_degree[i] == 0) order.push_back(static_cast<std::uint32_t>(i));
  for (std::size_t next = 0; next < order.size(); ++next) {
    const std::uint32_t id = order[next];
    for (std::uint32_t k = first[id]; k < first[id + 1]; ++k)
      if (--in_degree[targets[k]] == 0) order.push_back(targets[k]);
  }
  if (order.size() != count) return std::nullopt;
  return order;
}

}  // namespace zorvik
