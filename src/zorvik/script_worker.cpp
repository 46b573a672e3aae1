#include "zorvik/script_worker.hpp"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_serial.hpp"
#include "zorvik/run_report.hpp"
#include "zorvik/topological_sort.hpp"

namespace zorvik {

using platform::log_out;
using platform::log_out_lines;

namespace {

constexpr std::size_t kReportBlock = 1 << 16;

NodeResult error_result(std::string error) {
  NodeResult result;
  result.error = std::move(error);
  return result;
}

// A script's ids numbered: node ids first, in node order, then ids that only edges name. Edge
// ends are looked up once, so the rest of a run works on numbers.
struct NumberedScript {
  std::vector<std::size_t> node_id;                          // per node
  std::vector<std::pair<std::size_t, std::size_t>> edge_id;  // per edge
  std::vector<char> repeated;                                // per id: more than one node has it
  std::size_t node_ids = 0;                                  // ids below this name a node
  std::size_t ids = 0;

  explicit NumberedScript(const Script& script) {
    std::unordered_map<std::string_view, std::size_t> number;
    number.reserve(script.nodes.size());
    node_id.reserve(script.nodes.size());
    for (const auto& node : script.nodes) {
      auto [it, added] = number.try_emplace(node.id, number.size());
      if (!added) {
        if (repeated.size() <= it->second) repeated.resize(it->second + 1, 0);
        repeated[it->second] = 1;
      }
      node_id.push_back(it->second);
    }
    node_ids = number.size();
    edge_id.reserve(script.edges.size());
    for (const auto& edge : script.edges) {
      const std::size_t source = number.try_emplace(edge.source, number.size()).first->second;
      const std::size_t target = number.try_emplace(edge.target, number.size()).first->second;
      edge_id.emplace_back(source, target);
    }
    ids = number.size();
    repeated.resize(ids, 0);
  }
};

// Which ids are reached from the start ids over the edges. An edge may name an id that is no
// node; such an id is reached all the same, so the ordering of the reached part refuses it.
std::vector<char> reachable_ids(const NumberedScript& numbered,
                                const std::vector<std::size_t>& starts) {
  const auto [first, targets] = pack_targets(numbered.ids, numbered.edge_id);

  std::vector<char> reached(numbered.ids, 0);
  std::vector<std::size_t> stack(starts.rbegin(), starts.rend());
  while (!stack.empty()) {
    const std::size_t id = stack.back();
    stack.pop_back();
    if (reached[id]) continue;
    reached[id] = 1;
    for (std::size_t t = first[id]; t < first[id + 1]; ++t) stack.push_back(targets[t]);
  }
  return reached;
}

}  // namespace

NodeResults run_script(const Script& script, const ParamMap& params, const shell::AppHandle& app,
                       RunState& run_state) {
  NodeResults results;

  std::vector<std::size_t> starts;
  const NumberedScript numbered(script);
  for (std::size_t i = 0; i < script.nodes.size(); ++i)
    if (script.nodes[i]._start) starts.push_back(numbered.node_id[i]);
  if (starts.empty()) {
    for (const auto& node : script.nodes) results[node.id] = error_result(kNoStartNode);
    return results;
  }

  // The reached part of the script, in script order, without copying its nodes. It can be
  // ordered only when its ids are distinct and its edges join its own nodes.
  const std::vector<char> reached = reachable_ids(numbered, starts);
  std::vector<const Node*> nodes;
  std::vector<std::size_t> local(numbered.ids, 0);
  bool orderable = true;
  for (std::size_t i = 0; i < script.nodes.size(); ++i) {
    const std::size_t id = numbered.node_id[i];
    if (!reached[id]) continue;
    if (numbered.repeated[id]) orderable = false;
    local[id] = nodes.size();
    nodes.push_back(&script.nodes[i]);
  }
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  for (const auto& [source, target] : numbered.edge_id) {
    if (!reached[source] || !reached[target]) continue;
    if (source >= numbered.node_ids || target >= numbered.node_ids) orderable = false;
    edges.emplace_back(local[source], local[target]);
  }
  std::optional<std::vector<std::size_t>> order;
  if (orderable) order = topological_order(nodes.size(), edges);
  if (!order) {
    const std::string error = std::string("Topological sort error: ") + kCycleDetected;
    for (const Node* node : nodes) results[node->id] = error_result(error);
    return results;
  }

  // The node list is written once and only read after that; it is serialized when first read.
  NodeContext context;
  context.reserve(nodes.size() + 1);
  results.reserve(nodes.size());
  auto list = std::make_shared<const NodeList>(nodes);
  context.set_node_list(std::move(list));

  for (const std::size_t k : *order) {
    // Checked before every node, also before one that is then skipped.
    if (!resume_if_running(run_state)) return results;

    const Node& node = *nodes[k];
    if (node.parent && !node.parent->empty()) continue;  // runs only inside its body owner

    HandlerResult handled = execute_node(node, context, params, app);
    if (handled.output) context.insert_or_assign(node.id, *handled.output);
    NodeResult& result = results[node.id];
    result = NodeResult{};
    result.output = std::move(handled.output);
    result.error = std::move(handled.error);
  }
  return results;
}

void run_script_thread(Script script, ParamMap params, shell::AppHandle app,
                       std::shared_ptr<RunState> run_state) {
  try {
    auto sorted = topological_sort(script);
    if (!sorted) {
      log_out("  Error in graph: " + sorted.error());
      return;
    }
    const auto& order = *sorted;
    log_out(execution_order_line(order));

    const NodeResults results = run_script(script, params, app, *run_state);
    // The report goes out in blocks of whole lines.
    std::string block;
    for (const auto& id : order) {
      auto it = results.find(id);
      if (it == results.end()) continue;
      block += node_report_line(id, it->second);
      block += '\n';
      if (block.size() >= kReportBlock) {
        log_out_lines(block);
        block.clear();
      }
    }
    if (!block.empty()) log_out_lines(block);
  } catch (...) {
    // A failure inside a node's code path ends this script only: the thread counts as ended
    // and its report is missing.
  }
}

}  // namespace zorvik
