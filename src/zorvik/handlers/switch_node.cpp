/*
 * Runs a Switch node. The condition gives a value, and the value's case key selects a body from
 * the cases, falling back to the "default" case. That body, either inline or a reference to a
 * listed node, is parsed into a node and executed through execute_node. Cases are either an object
 * keyed by case key or an array of {"value", "body"} objects.
 */
#include "zorvik/handlers/switch_node.hpp"

#include <map>
#include <string>

#include "zorvik/execute_node.hpp"
#include "zorvik/handlers/handler_support.hpp"
#include "zorvik/json_text.hpp"
#include "zorvik/node_serial.hpp"

namespace zorvik {

namespace {

using nlohmann::json;

std::string compact(const json& value) {
  // The replace handler keeps dump from throwing on strings that are not valid UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The value to switch on: a context entry of that name, else the text read as JSON, else the
// text itself. A text too deeply nested to be read is an error.
platform::Expected<json> switch_value(const std::string& condition, const NodeContext& context) {
  // Example: condition "3" with no context entry named "3" reads as the number 3, key "3". The
  // condition "hello" fails to parse and stays the string "hello".
  if (auto entry = context.find(condition); entry != context.end()) return entry->second;
  auto parsed = parse_json(condition);
  if (parsed) return std::move(*parsed);
  if (parsed.error() == too_deep_message())
    return platform::make_error("Failed to read condition '" + condition + "': " + parsed.error());
  return json(condition);
}

// Case key -> body; the bodies stay in the node's own data.
std::map<std::string, const json*> case_table(const json& cases) {
  std::map<std::string, const json*> table;
  if (cases.is_object()) {
    // Object keys are used as they stand, so the case for true is written "true".
    for (auto it = cases.begin(); it != cases.end(); ++it) table.emplace(it.key(), &*it);
    return table;
  }
  for (const auto& element : cases) {
    if (!element.is_object()) continue;
    auto value = element.find("value");
    auto body = element.find("body");
    if (value == element.end() || body == element.end()) continue;
    // Array values go through switch_case_key, so true and "true" share a key. A later element
    // with the same key replaces the earlier one, and elements lacking value or body are skipped.
    table.insert_or_assign(switch_case_key(*value), &*body);
  }
  return table;
}

}  // namespace

std::string switch_case_key(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::string:
      return value.get<std::string>();
    default:
      // Integers dump as plain digits and floats in the writer's shortest form, like 3.0.
      return compact(value);
  }
}

HandlerResult handle_switch(const Node& node, NodeContext& context, const ParamMap& params,
                            const shell::AppHandle& app) {
  const auto* data = std::get_if<SwitchData>(&node.data);
  if (!data) return fail("NodeData is not Switch variant");
  if (!data->condition) return fail("No condition specified for switch node");
  const auto read = switch_value(*data->condition, context);
  if (!read) return fail(read.error());
  const json& value = *read;

  if (!data->cases) return fail("No cases specified for switch node");
  if (!data->cases->is_object() && !data->cases->is_array())
    return fail("Cases must be an object or array");
  const auto table = case_table(*data->cases);

  const std::string key = switch_case_key(value);
  auto chosen = table.find(key);
  // A case literally keyed "default" is also what a value whose key is "default" matches directly.
  if (chosen == table.end()) chosen = table.find("default");
  if (chosen == table.end()) return fail("No matching case for value '" + key + "' and no default");

  const json& body = *chosen->second;
  // A non-string body is an inline node definition, while a string names a node in the run's node
  // list.
  if (!body.is_string()) {
    auto body_node = node_from_json(body);
    if (!body_node) return fail("Failed to parse switch case body: " + body_node.error());
    return execute_node(*body_node, context, params, app);
  }
  const std::string& ref = body.get_ref<const std::string&>();
  // When the node comes from the run's own node list, serialized holds it, and element points into
  // it.
  json serialized;
  const json* element = find_listed_node(context, ref, &serialized);
  if (!element) return fail("Node reference '" + ref + "' not found in context");
  auto body_node = node_from_json(*element);
  if (!body_node)
    return fail("Failed to parse referenced node '" + ref + "': " + body_node.error());
  return execute_node(*body_node, context, params, app);
}

}  // namespace zorvik
