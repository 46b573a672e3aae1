/*
 * Runs a Data node by following its "input" parameter to another node's context value. That value
 * is wrapped with a tag taken from the node's own data and sent to the page as a "record" event.
 * The node then pauses, logs the value, and stores it under its own id.
 */
#include "zorvik/handlers/data_node.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/log.hpp"
#include "platform/utc_clock.hpp"

namespace zorvik {

using platform::log_out;

namespace {

using nlohmann::json;

constexpr auto kPacketPause = std::chrono::milliseconds(500);

// Follows params[node.id]["input"] to a source node id and returns that node's context value. A
// break anywhere along the way gives nothing, and handle_data then returns an empty result.
std::optional<json> find_input(const Node& node, const NodeContext& context,
                               const ParamMap& params) {
  auto target = params.find(node.id);
  if (target == params.end()) return std::nullopt;
  auto param = target->second.find("input");
  if (param == target->second.end()) return std::nullopt;
  auto value = context.find(param->second);
  if (value == context.end()) return std::nullopt;
  return value->second;
}

std::string packet_tag(const Node& node) {
  // No variant check here: any node may be run as a Data node.
  const auto* data = std::get_if<DataData>(&node.data);
  // Example: a value {"tag":"temp"} tags packets "temp"; a missing value, a non-object value or a
  // non-string tag gives "data".
  if (data && data->value && data->value->is_object()) {
    auto tag = data->value->find("tag");
    if (tag != data->value->end() && tag->is_string()) return tag->get<std::string>();
  }
  return "data";
}

}  // namespace

HandlerResult handle_data(const Node& node, NodeContext& context, const ParamMap& params,
                          const shell::AppHandle& app) {
  std::optional<json> input = find_input(node, context, params);
  if (!input) return {};

  json packet = json::object();
  packet["tag"] = packet_tag(node);
  packet["value"] = *input;
  app.emit("record", packet);

  std::this_thread::sleep_for(kPacketPause);

  // The replace handler keeps dump from throwing on invalid UTF-8 in the input.
  log_out("[ZorvikEngine][DataNode] Node '" + node.id +
          "' emitted data packet: " + input->dump(-1, ' ', false, json::error_handler_t::replace) +
          " at " + platform::format_rfc3339(platform::utc_now()));

  context.insert_or_assign(node.id, *input);
  return {std::nullopt, std::move(*input)};
}

}  // namespace zorvik
