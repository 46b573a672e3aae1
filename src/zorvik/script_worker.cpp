#include "zorvik/script_worker.hpp"

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_serial.hpp"
#include "zorvik/run_error.hpp"
#include "zorvik/run_report.hpp"
#include "zorvik/topological_sort.hpp"

namespace zorvik {

using platform::log_out;
using platform::log_out_lines;

namespace {

constexpr std::size_t kReportBlock = 1 << 16;

// Which ids are reached from the start ids over the edges. An edge may name an id that is no
// node; such an id is reached all the same, so the ordering of the reached part refuses it.
std::vector<char> reachable_ids(const ScriptIndex& index, const std::vector<IdNumber>& starts) {
  const auto [first, targets] = pack_targets(index.ids(), index.edge_id);

  std::vector<char> reached(index.ids(), 0);
  std::vector<IdNumber> stack(starts.rbegin(), starts.rend());
  while (!stack.empty()) {
    const IdNumber id = stack.back();
    stack.pop_back();
    if (reached[id]) continue;
    reached[id] = 1;
    for (std::uint32_t t = first[id]; t < first[id + 1]; ++t) stack.push_back(targets[t]);
  }
  return reached;
}

// A node that ends with an error because the run was stopped under it is no failure to show.
bool is_stopped(RunState& state) {
  std::lock_guard lock(state.mutex);
  return state.value == RunStateValue::Stopped;
}

std::shared_ptr<const ScriptIndex> shared_index(const Script& script) {
  if (script.index && script.index->fits(script)) return script.index;
  return std::make_shared<const ScriptIndex>(number_script(script));
}

}  // namespace

NodeResults::NodeResults(const Script& script, std::shared_ptr<const ScriptIndex> index)
    : script_(&script), index_(std::move(index)), slots_(index_->ids()) {}

std::uint32_t NodeResults::add_error(std::string error) {
  errors_.push_back(std::move(error));
  return static_cast<std::uint32_t>(errors_.size());
}

void NodeResults::set(IdNumber id, std::optional<nlohmann::json> output, std::uint32_t error) {
  Kept& kept = slots_[id];
  if (!kept.present) ++size_;
  kept.present = true;
  kept.error = error;
  kept.has_output = output.has_value();
  kept.output = output ? std::move(*output) : nlohmann::json();
}

const NodeResults::Kept* NodeResults::kept(std::string_view id) const {
  if (!index_) return nullptr;
  const auto number = index_->find(*script_, id);
  return number ? find(*number) : nullptr;
}

NodeResult NodeResults::at(std::string_view id) const {
  const Kept* found = kept(id);
  if (!found) throw std::out_of_range("no result for node '" + std::string(id) + "'");
  return result(static_cast<IdNumber>(found - slots_.data()));
}

NodeResult NodeResults::result(IdNumber id) const {
  const Kept& kept = slots_[id];
  NodeResult result;
  if (kept.has_output) result.output = kept.output;
  if (const std::string* error = error_of(kept)) result.error = *error;
  return result;
}

IdNumber NodeResults::next_present(IdNumber from) const {
  while (from < slots_.size() && !slots_[from].present) ++from;
  return from;
}

NodeResults run_script(const Script& script, const ParamMap& params, const shell::AppHandle& app,
                       RunState& run_state) {
  const std::shared_ptr<const ScriptIndex> shared = shared_index(script);
  const ScriptIndex& index = *shared;
  NodeResults results(script, shared);

  std::vector<IdNumber> starts;
  for (std::size_t i = 0; i < script.nodes.size(); ++i)
    if (script.nodes[i]._start) starts.push_back(index.node_id[i]);
  if (starts.empty()) {
    const std::uint32_t error = results.add_error(kNoStartNode);
    for (const IdNumber id : index.node_id) results.set(id, std::nullopt, error);
    send_script_error(app, script, kNoStartNode);
    return results;
  }

  // The reached part of the script, in script order, without copying its nodes. It can be
  // ordered only when its ids are distinct and its edges join its own nodes.
  std::vector<char> reached = reachable_ids(index, starts);
  std::vector<const Node*> nodes;
  std::vector<IdNumber> node_ids;
  std::vector<IdNumber> local(index.ids(), 0);
  bool orderable = true;
  for (std::size_t i = 0; i < script.nodes.size(); ++i) {
    const IdNumber id = index.node_id[i];
    if (!reached[id]) continue;
    if (index.repeated[id]) orderable = false;
    local[id] = static_cast<IdNumber>(nodes.size());
    nodes.push_back(&script.nodes[i]);
    node_ids.push_back(id);
  }
  std::vector<NumberedEdge> edges;
  for (const auto& [source, target] : index.edge_id) {
    if (!reached[source] || !reached[target]) continue;
    if (source >= index.node_ids || target >= index.node_ids) orderable = false;
    edges.emplace_back(local[source], local[target]);
  }
  std::optional<std::vector<IdNumber>> order;
  if (orderable) order = topological_order(nodes.size(), edges);
  if (!order) {
    const std::uint32_t error =
        results.add_error(std::string("Topological sort error: ") + kCycleDetected);
    for (const IdNumber id : node_ids) results.set(id, std::nullopt, error);
    send_script_error(app, script, std::string("Topological sort error: ") + kCycleDetected);
    return results;
  }
  // What only the ordering needed goes before the run.
  std::vector<char>().swap(reached);
  std::vector<IdNumber>().swap(local);
  std::vector<NumberedEdge>().swap(edges);

  // The node list is written once and only read after that; it is serialized when first read.
  // The context goes before the results, which it reads.
  NodeContext context(script, shared);
  context.set_node_list(std::make_shared<const NodeList>(nodes));

  for (const IdNumber k : *order) {
    // Checked before every node, also before one that is then skipped.
    if (!resume_if_running(run_state)) return results;

    const Node& node = *nodes[k];
    if (node.parent && !node.parent->empty()) continue;  // runs only inside its body owner

    HandlerResult handled = execute_node(node, context, params, app);
    if (handled.error && !is_stopped(run_state)) send_node_error(app, script, node, *handled.error);
    const IdNumber id = node_ids[k];
    const bool has_output = handled.output.has_value();
    results.set(id, std::move(handled.output),
                handled.error ? results.add_error(std::move(*handled.error)) : 0);
    // The results outlive the context and keep this output unchanged, so the context reads it
    // there rather than holding a copy.
    if (has_output) context.insert_kept_elsewhere(id, results.find(id)->output);
  }
  return results;
}

void run_script_thread(Script script, ParamMap params, shell::AppHandle app,
                       std::shared_ptr<RunState> run_state) {
  try {
    if (!script.index || !script.index->fits(script))
      script.index = std::make_shared<const ScriptIndex>(number_script(script));
    const ScriptIndex& index = *script.index;
    const auto order = script_order(script, index);
    if (!order) {
      log_out(std::string("  Error in graph: ") + kCycleDetected);
      send_script_error(app, script, kCycleDetected);
      return;
    }
    {
      std::vector<std::string_view> ids;
      ids.reserve(order->size());
      for (const std::uint32_t position : *order) ids.push_back(script.nodes[position].id);
      log_out(execution_order_line(ids));
    }

    const NodeResults results = run_script(script, params, app, *run_state);
    // The report goes out in blocks of whole lines.
    std::string block;
    block.reserve(kReportBlock + 4096);
    for (const std::uint32_t position : *order) {
      const NodeResults::Kept* kept = results.find(index.node_id[position]);
      if (!kept) continue;
      append_node_report_line(block, script.nodes[position].id,
                              kept->has_output ? &kept->output : nullptr, results.error_of(*kept));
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
