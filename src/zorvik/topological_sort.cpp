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
  std::vector<std::vector<std::size_t>> targets(script.nodes.size());
  std::vector<std::size_t> in_degree(script.nodes.size(), 0);
  for (const auto& edge : script.edges) {
    const auto source = index.find(edge.source);
    const auto target = index.find(edge.target);
    if (source == index.end() || target == index.end()) return platform::make_error(kCycleDetected);
    targets[source->second].push_back(target->second);
    ++in_degree[target->second];
  }

  // Kahn's algorithm, seeded in node order so that unordered nodes keep their script order.
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < in_degree.size(); ++i)
    if (in_degree[i] == 0) queue.push_back(i);
  std::vector<std::string> order;
  order.reserve(script.nodes.size());
  while (!queue.empty()) {
    const std::size_t next = queue.front();
    queue.pop_front();
    order.push_back(script.nodes[next].id);
    for (const std::size_t target : targets[next])
      if (--in_degree[target] == 0) queue.push_back(target);
  }
  if (order.size() != script.nodes.size()) return platform::make_error(kCycleDetected);
  return order;
}

}  // namespace zorvik
