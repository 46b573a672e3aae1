#include "zorvik/script_worker.hpp"

#include <set>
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

// The ids reached from the start ids, depth first, over the edges in edge order.
std::set<std::string> reachable_ids(const Script& script, const std::vector<std::string>& starts) {
  std::unordered_map<std::string, std::vector<std::string>> targets;
  for (const auto& edge : script.edges) targets[edge.source].push_back(edge.target);

  std::set<std::string> reached;
  std::vector<std::string> stack(starts.begin(), starts.end());
  while (!stack.empty()) {
    std::string id = std::move(stack.back());
    stack.pop_back();
    if (!reached.insert(id).second) continue;
    auto it = targets.find(id);
    if (it == targets.end()) continue;
    for (const auto& target : it->second) stack.push_back(target);
  }
  return reached;
}

}  // namespace

NodeResults run_script(const Script& script, const ParamMap& params, const shell::AppHandle& app,
                       RunState& run_state) {
  NodeResults results;

  std::unordered_map<std::string, const Node*> node_map;
  for (const auto& node : script.nodes) node_map[node.id] = &node;

  std::vector<std::string> starts;
  for (const auto& node : script.nodes)
    if (node._start) starts.push_back(node.id);
  if (starts.empty()) {
    for (const auto& node : script.nodes) results[node.id] = error_result(kNoStartNode);
    return results;
  }

  const std::set<std::string> reached = reachable_ids(script, starts);
  Script reachable;
  for (const auto& node : script.nodes)
    if (reached.count(node.id)) reachable.nodes.push_back(node);
  for (const auto& edge : script.edges)
    if (reached.count(edge.source) && reached.count(edge.target)) reachable.edges.push_back(edge);

  auto sorted = topological_sort(reachable);
  if (!platform::has_value(sorted)) {
    const std::string error = "Topological sort error: " + platform::error_of(sorted);
    for (const auto& node : reachable.nodes) results[node.id] = error_result(error);
    return results;
  }
  const auto& order = std::get<std::vector<std::string>>(sorted);

  NodeContext context;
  context["__nodes"] = nodes_to_json(reachable.nodes);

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
    if (handled.output) context[id] = *handled.output;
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
    for (const auto& id : order) {
      auto it = results.find(id);
      if (it != results.end()) log_out(node_report_line(id, it->second));
    }
  } catch (...) {
    // A failure inside a node's code path ends this script only: the thread counts as ended
    // and its report is missing.
  }
}

}  // namespace zorvik
