#include "zorvik/handlers/code_node.hpp"

namespace zorvik {
// Placeholder until the Code node is built.
HandlerResult execute_code_node(const Node&, NodeContext&, const ParamMap&, const shell::AppHandle&) {
  return {"Code node not built yet", std::nullopt};
}
std::string format_wrapper(const std::string&, const std::string&, const std::string&,
                           const std::string&) {
  return {};
}
}  // namespace zorvik
