#include "zorvik/topological_sort.hpp"

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace zorvik {

platform::Expected<std::vector<std::string>> topological_sort(const Script& script) {
  std::vector<const Node*> nodes;
  nodes.reserve(nodes.size());
  for (const auto& node : script.nodes) nodes.push_back(&node);
  std::vector<const Edge*> edges;
  edges.reserve(script.edges.size());
  for (const auto& edge : script.edges) edges.push_back(&edge);
  return topological_sort(nodes, edges);
}

platform::Expected<std::vector<std::string>> topological_sort(
    const std::vector<const Node*>& nodes, const std::vector<const Edge*>& edges) {
  // With no nodes nothing can be placed, so nothing that names no node can reach the order.
  if (nodes.empty()) return std::vector<std::string>{};

  // Nodes by position; a repeated id would be placed once for two nodes, so it is refused.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!index.emplace(nodes[i]->id, i).second) return platform::make_error(kCycleDetected);

  // An edge to or from an id that is no node could make the counts agree while the order
  // holds an id that names nothing, so it is refused as well.
  std::vector<std::vector<std::size_t>> targets(nodes.size());
  std::vector<std::size_t> in_degree(nodes.size(), 0);
  for (const Edge* edge : edges) {
    const auto source = index.find(edge->source);
    const auto target = index.find(edge->target);
    if (source == index.end() || target == index.end()) return platform::make_error(kCycleDetected);
    targets[source->second].push_back(target->second);
    ++in_degree[target->second];
  }

  // Kahn's algorithm, seeded in node order so that unordered nodes keep their script order.
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < in_degree.size(); ++i)
    if (in_degree[i] == 0) queue.push_back(i);
  std::vector<std::string> order;
  order.reserve(nodes.size());
  while (!queue.empty()) {
    const std::size_t next = queue.front();
    queue.pop_front();
    order.push_back(nodes[next]->id);
    for (const std::size_t target : targets[next])
      if (--in_degree[target] == 0) queue.push_back(target);
  }
  if (order.size() != nodes.size()) return platform::make_error(kCycleDetected);
  return order;
}

}  // namespace zorvik
