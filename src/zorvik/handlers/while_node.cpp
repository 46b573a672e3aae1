/*
 * Runs a While node's body nodes in order on a working copy of the context, pass after pass, until
 * the last body node's output no longer counts as true. Body nodes are looked up in the run's node
 * list and parsed before any pass runs, so a missing or malformed id fails the node without
 * running anything. Each completed pass appends a record of its output and replaces the caller's
 * context with the working copy. A failing body node appends an error record and ends the node,
 * leaving the context as of the last completed pass.
 */
#include "zorvik/handlers/while_node.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zorvik/engine_state.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/handlers/handler_support.hpp"
#include "zorvik/node_serial.hpp"

namespace zorvik {

namespace {

using nlohmann::json;

// Carries the records gathered so far along with the failure text.
HandlerResult fail_with(std::string text, json records) {
  return {std::move(text), std::move(records)};
}

}  // namespace

bool while_counts_as_true(const std::optional<json>& output) {
  if (!output) return false;
  switch (output->type()) {
    case json::value_t::boolean:
      return output->get<bool>();
    case json::value_t::number_integer:
      return output->get<std::int64_t>() != 0;
    // A non-negative integer read from JSON text arrives as unsigned, so a parsed 5 takes this
    // branch; values of 2^63 and above count as false.
    case json::value_t::number_unsigned: {
      const auto value = output->get<std::uint64_t>();
      return value != 0 &&
             value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    case json::value_t::string: {
      const auto& text = output->get_ref<const std::string&>();
      return text == "1" || text == "true";
    }
    default:
      return false;
  }
}

HandlerResult handle_while(const Node& node, NodeContext& context, const ParamMap& params,
                           const shell::AppHandle& app) {
  const auto* data = std::get_if<WhileData>(&node.data);
  if (!data) return fail("NodeData is not While variant");
  // An absent or empty body succeeds with no output and no records.
  if (!data->body || data->body->empty()) return {};
  const std::vector<std::string>& body = *data->body;

  // The run's own node list is looked up by id without being serialized as a whole.
  if (!context.node_list()) {
    // Without the run's own list, a plain __nodes array in the context must stand in for it.
    auto entry = context.find("__nodes");
    if (entry == context.end()) return fail("Node list (__nodes) not found in context");
    if (!entry->second.is_array()) return fail("Node list (__nodes) is not an array");
  }

  std::map<std::string, Node> body_node_map;
  for (const auto& id : body) {
    json serialized;
    const json* element = find_listed_node(context, id, &serialized);
    if (!element) return fail("Node with ID '" + id + "' not found in __nodes");
    auto parsed = node_from_json(*element);
    if (!parsed) return fail("Failed to parse node with ID '" + id + "': " + parsed.error());
    // A repeated id maps to one parsed node, which then runs at each of its places in body.
    body_node_map.insert_or_assign(id, std::move(parsed).value());
  }

  // Without a registered engine there is no run to obey.
  const std::shared_ptr<ZorvikEngine> engine = app.state<ZorvikEngine>();
  NodeContext working = context;
  json records = json::array();

  for (std::uint64_t i = 0;; ++i) {
    // Passes 0 through 1000 may run; the node fails as pass 1001 would begin.
    if (i > kMaxWhilePasses)
      return fail_with("While loop exceeded 1000 iterations (possible infinite loop)",
                       std::move(records));
    if (engine && !resume_unless_stopped(*engine->run_state))
      return fail_with("Execution stopped by user", std::move(records));

    std::optional<json> last_output;
    // Each pass starts with the While node's own id mapped to null.
    working.insert_or_assign(node.id, nullptr);
    for (std::size_t k = 0; k < body.size(); ++k) {
      HandlerResult result = execute_node(body_node_map.at(body[k]), working, params, app);
      last_output = std::move(result.output);
      // Each output becomes the next body node's input; a node with no output leaves the previous
      // input in place but clears last_output.
      if (last_output) working.insert_or_assign("input", *last_output);
      if (result.error) {
        json record = json::object();
        record["error"] = *result.error;
        record["index"] = static_cast<std::uint64_t>(k);
        record["iteration"] = i;
        record["node_id"] = body[k];
        record["output"] = last_output ? *last_output : json(nullptr);
        records.push_back(std::move(record));
        return fail_with("Error in while body node at index " + std::to_string(k) + " (ID '" +
                             body[k] + "'): " + *result.error,
                         std::move(records));
      }
    }

    // Only the last body node's output decides, and no output at all stops the loop.
    const bool go_on = while_counts_as_true(last_output);
    json record = json::object();
    record["error"] = nullptr;
    record["iteration"] = i;
    record["output"] = last_output ? *last_output : json(nullptr);
    records.push_back(std::move(record));
    // Copies share their entries, so this costs nothing until the next pass writes.
    context = working;
    // On stopping, the records are returned with no error set.
    if (!go_on) return {std::nullopt, std::move(records)};
  }
}

}  // namespace zorvik
