#include "zorvik/script_worker.hpp"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zorvik/execute_node.hpp"
#include "zorvik/log.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_serial.hpp"
#include "zorvik/run_report.hpp"
#include "zorvik/topological_sort.hpp"

namespace zorvik {

namespace {

constexpr std::size_t kReportBlock = 1 << 16;

// Waits while the run is paused. True when the run goes on; false when it is stopped (or was
// never started), and the script must return.
bool may_run_next(RunState& run_state) {
  std::unique_lock lock(run_state.mutex);
  run_state.changed.wait(lock, [&] { return run_state.value != kStatePaused; });
  return run_state.value == kStateRunning;
}

NodeResult error_result(std::string error) {
  NodeResult result;
  result.error = std::move(error);
  return result;
}

// Every id that a node or an edge names, numbered in order of first appearance.
class IdTable {
 public:
  explicit IdTable(const Script& script) {
    ids_.reserve(script.nodes.size() + script.edges.size());
    for (const auto& node : script.nodes) intern(node.id);
    for (const auto& edge : script.edges) {
      intern(edge.source);
      intern(edge.target);
    }
  }
  std::size_t size() const { return ids_.size(); }
  std::size_t at(std::string_view id) const { return ids_.find(id)->second; }

 private:
  void intern(std::string_view id) { ids_.emplace(id, ids_.size()); }
  std::unordered_map<std::string_view, std::size_t> ids_;
};

// Which ids are reached from the start ids over the edges. An edge may name an id that is no
// node; such an id is reached all the same, so the ordering of the reached part refuses it.
std::vector<char> reachable_ids(const Script& script, const IdTable& ids,
                                const std::vector<std::size_t>& starts) {
  std::vector<std::vector<std::size_t>> targets(ids.size());
  for (const auto& edge : script.edges) targets[ids.at(edge.source)].push_back(ids.at(edge.target));

  std::vector<char> reached(ids.size(), 0);
  std::vector<std::size_t> stack(starts.rbegin(), starts.rend());
  while (!stack.empty()) {
    const std::size_t id = stack.back();
    stack.pop_back();
    if (reached[id]) continue;
    reached[id] = 1;
    for (const std::size_t target : targets[id]) stack.push_back(target);
  }
  return reached;
}

}  // namespace

NodeResults run_script(const Script& script, const ParamMap& params, const shell::AppHandle& app,
                       RunState& run_state) {
  NodeResults results;

  // Of two nodes with the same id the later one is run.
  std::unordered_map<std::string_view, const Node*> node_map;
  node_map.reserve(script.nodes.size());
  for (const auto& node : script.nodes) node_map[node.id] = &node;

  const IdTable ids(script);
  std::vector<std::size_t> starts;
  for (const auto& node : script.nodes)
    if (node._start) starts.push_back(ids.at(node.id));
  if (starts.empty()) {
    for (const auto& node : script.nodes) results[node.id] = error_result(kNoStartNode);
    return results;
  }

  // The reached part of the script, in script order, without copying its nodes.
  const std::vector<char> reached = reachable_ids(script, ids, starts);
  std::vector<const Node*> nodes;
  std::vector<const Edge*> edges;
  for (const auto& node : script.nodes)
    if (reached[ids.at(node.id)]) nodes.push_back(&node);
  for (const auto& edge : script.edges)
    if (reached[ids.at(edge.source)] && reached[ids.at(edge.target)]) edges.push_back(&edge);

  auto sorted = topological_sort(nodes, edges);
  if (!platform::has_value(sorted)) {
    const std::string error = "Topological sort error: " + platform::error_of(sorted);
    for (const Node* node : nodes) results[node->id] = error_result(error);
    return results;
  }
  const auto& order = std::get<std::vector<std::string>>(sorted);

  // The node list is written once and only read after that; it is serialized when first read.
  NodeContext context;
  context.set_node_list(std::make_shared<const NodeList>(std::move(nodes)));

  for (const auto& id : order) {
    // Checked before every id, also before one that is then skipped.
    if (!may_run_next(run_state)) return results;

    auto found = node_map.find(id);
    // The ordering places only ids of the script's nodes, so this holds; an id that named no
    // node could not be run in any case.
    if (found == node_map.end()) continue;
    const Node& node = *found->second;
    if (node.parent && !node.parent->empty()) continue;  // runs only inside its body owner

    HandlerResult handled = execute_node(node, context, params, app);
    if (handled.output) context.insert_or_assign(id, *handled.output);
    NodeResult& result = results[id];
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
    if (!platform::has_value(sorted)) {
      log_out("  Error in graph: " + platform::error_of(sorted));
      return;
    }
    const auto& order = std::get<std::vector<std::string>>(sorted);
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
