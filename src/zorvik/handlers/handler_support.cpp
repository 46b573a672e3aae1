/*
 * Looks up one node's JSON description by id. It uses the run's node list when the context has
 * one, and otherwise a "__nodes" array stored in the context.
 */
#include "zorvik/handlers/handler_support.hpp"

#include "zorvik/node_serial.hpp"

namespace zorvik {

const nlohmann::json* find_listed_node(const NodeContext& context, const std::string& id,
                                       nlohmann::json* serialized) {
  if (const NodeList* listed = context.node_list()) {
    const Node* node = listed->find(id);
    if (!node) return nullptr;
    *serialized = node_to_json(*node);
    return serialized;
  }
  auto nodes = context.find("__nodes");
  if (nodes == context.end() || !nodes->second.is_array()) return nullptr;
  for (const auto& element : nodes->second) {
    if (!element.is_object()) continue;
    auto member = element.find("id");
    if (member != element.end() && member->is_string() &&
        member->get_ref<const std::string&>() == id)
      return &element;
  }
  return nullptr;
}

}  // namespace zorvik
