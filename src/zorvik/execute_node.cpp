#include "zorvik/execute_node.hpp"

#include "zorvik/handlers/code_node.hpp"

namespace zorvik {
// Placeholder until every handler is built.
HandlerResult execute_node(const Node& node, NodeContext& context, const ParamMap& params,
                           const shell::AppHandle& app) {
  if (node.node_type == NodeType::Code) return execute_code_node(node, context, params, app);
  return {"not built yet", std::nullopt};
}
}  // namespace zorvik
