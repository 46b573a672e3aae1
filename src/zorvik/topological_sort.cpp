#include "zorvik/topological_sort.hpp"

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace zorvik {

platform::Expected<std::vector<std::string>> topological_sort(const Script& script) {
  // With no nodes nothing can be placed, so nothing that names no node can reach the order.
  if (script.nodes.empty()) return std::vector<std::string>{};

  // Nodes by position; a repeated id would be placed once for two nodes, so it is refused.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(script.nodes.size());
  for (std::size_t i = 0; i < script.nodes.size(); ++i)
    if (!index.emplace(script.nodes[i].id, i).second) return platform::make_error(kCycleDetected);

  // An edge to or from an id that is no node could make the counts agree while the order
  // holds an id that names nothing, so it is refused as well.
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  edges.reserve(script.edges.size());
  for (const auto& edge : script.edges) {
    const auto source = index.find(edge.source);
    const auto target = index.find(edge.target);
    if (source == index.end() || target == index.end()) return platform::make_error(kCycleDetected);
    edges.emplace_back(source->second, target->second);
  }

  auto order = topological_order(script.nodes.size(), edges);
  if (!order) return platform::make_error(kCycleDetected);
  std::vector<std::string> ids;
  ids.reserve(order->size());
  for (const std::size_t i : *order) ids.push_back(script.nodes[i].id);
  return ids;
}

PackedTargets pack_targets(std::size_t count,
                           const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
  PackedTargets packed{std::vector<std::size_t>(count + 1, 0),
                       std::vector<std::size_t>(edges.size())};
  for (const auto& edge : edges) ++packed.first[edge.first + 1];
  for (std::size_t i = 0; i < count; ++i) packed.first[i + 1] += packed.first[i];
  std::vector<std::size_t> filled(packed.first.begin(), packed.first.end() - 1);
  for (const auto& [source, target] : edges) packed.targets[filled[source]++] = target;
  return packed;
}

std::optional<std::vector<std::size_t>> topological_order(
    std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
  const auto [first, targets] = pack_targets(count, edges);
  std::vector<std::size_t> in_degree(count, 0);
  for (const auto& edge : edges) ++in_degree[edge.second];

  // Kahn's algorithm, seeded in node order so that unordered nodes keep their order.
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < count; ++i)
    if (in_degree[i] == 0) queue.push_back(i);
  std::vector<std::size_t> order;
  order.reserve(count);
  while (!queue.empty()) {
    const std::size_t next = queue.front();
    queue.pop_front();
    order.push_back(next);
    for (std::size_t k = first[next]; k < first[next + 1]; ++k)
      if (--in_degree[targets[k]] == 0) queue.push_back(targets[k]);
  }
  if (order.size() != count) return std::nullopt;
  return order;
}

}  // namespace zorvik
