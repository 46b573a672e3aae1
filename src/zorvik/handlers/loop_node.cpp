/*
 * Runs a Loop node in four steps: resolve the collection, parse the body node once, execute it
 * through execute_node for each element in order, and collect one record per element.
 */
#include "zorvik/handlers/loop_node.hpp"

#include <cstdint>
#include <string>

#include "zorvik/execute_node.hpp"
#include "zorvik/handlers/handler_support.hpp"
#include "zorvik/json_text.hpp"
#include "zorvik/node_serial.hpp"

namespace zorvik {

using nlohmann::json;

HandlerResult handle_loop(const Node& node, NodeContext& context, const ParamMap& params,
                          const shell::AppHandle& app) {
  const auto* data = std::get_if<LoopData>(&node.data);
  if (!data) return fail("NodeData is not Loop variant");
  if (!data->collection) return fail("No collection specified for loop node");
  const std::string& collection = *data->collection;

  json parsed;
  const json* elements = nullptr;
  // The collection is first taken as a context entry name. Only when no entry has that name is it
  // read as JSON text, such as "[1,2,3]".
  if (auto entry = context.find(collection); entry != context.end()) {
    if (!entry->second.is_array())
      return fail("Collection '" + collection + "' is not an array in context");
    elements = &entry->second;
  } else {
    auto read = parse_json(collection);
    // Text nested too deeply gets the reader's own message instead of the generic one.
    if (!read && read.error() == too_deep_message())
      return fail("Failed to read collection '" + collection + "': " + read.error());
    if (!read || !read->is_array())
      return fail("Collection '" + collection +
                  "' not found in context and not a valid JSON array");
    // parsed lives to the end of the function, so elements stays valid for the whole loop.
    parsed = std::move(*read);
    elements = &parsed;
  }

  // The body is checked only after the collection, so a bad collection is reported first.
  if (!data->body) return fail("No body specified for loop node");
  auto body = node_from_json(*data->body);
  if (!body) return fail("Failed to parse loop body node: " + body.error());
  const Node& body_node = *body;

  // The body may replace the entry the elements live in, but only in its own copy of the
  // context, which shares this context's entries; the elements stay valid.
  json records = json::array();
  records.get_ref<json::array_t&>().reserve(elements->size());
  std::uint64_t index = 0;
  for (const auto& element : *elements) {
    NodeContext scope = context;
    scope.insert_or_assign("item", element);
    // index counts from 0 in element order.
    scope.insert_or_assign("index", index++);
    HandlerResult result = execute_node(body_node, scope, params, app);
    json record = json::object();
    record["error"] = result.error ? json(std::move(*result.error)) : json(nullptr);
    record["output"] = result.output ? std::move(*result.output) : json(nullptr);
    records.push_back(std::move(record));
  }
  // Example: over [10, 20] with a body that fails on 20, the output is
  // [{"error":null,"output":…},{"error":"…","output":null}]. Past this point the Loop node itself
  // does not fail.
  return {std::nullopt, std::move(records)};
}

}  // namespace zorvik
