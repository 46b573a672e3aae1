#include "zorvik/execute_node.hpp"

#include <string>

#include "zorvik/handlers/code_node.hpp"
#include "zorvik/handlers/data_node.hpp"
#include "zorvik/handlers/loop_node.hpp"
#include "zorvik/handlers/switch_node.hpp"
#include "zorvik/handlers/transform_node.hpp"
#include "zorvik/handlers/while_node.hpp"

namespace zorvik {

namespace {

// Bodies can name nodes that are already running (a Switch case naming its own Switch), so
// nesting is bounded. A node's depth is the number of Loop, Switch and While nodes it runs
// inside on this thread: a top-level node has depth 0, and depth kMaxNestingDepth is the
// deepest that runs.
constexpr int kMaxNestingDepth = 64;
thread_local int nesting_depth = 0;

class NestingGuard {
 public:
  NestingGuard() { ++nesting_depth; }
  ~NestingGuard() { --nesting_depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

HandlerResult dispatch(const Node& node, NodeContext& context, const ParamMap& params,
                       const shell::AppHandle& app) {
  switch (node.node_type) {
    case NodeType::Code:
      return execute_code_node(node, context, params, app);
    case NodeType::Transform:
      return handle_transform(node, context, params, app);
    case NodeType::Loop:
      return handle_loop(node, context, params, app);
    case NodeType::Switch:
      return handle_switch(node, context, params, app);
    case NodeType::While:
      return handle_while(node, context, params, app);
    case NodeType::Data:
      return handle_data(node, context, params, app);
  }
  return {"Unknown node type", std::nullopt};
}

}  // namespace

HandlerResult execute_node(const Node& node, NodeContext& context, const ParamMap& params,
                           const shell::AppHandle& app) {
  // The depth of this node is the number of execute_node calls already under way.
  if (nesting_depth > kMaxNestingDepth)
    return {"Maximum nesting depth of 64 exceeded at node '" + node.id + "'", std::nullopt};
  NestingGuard guard;
  return dispatch(node, context, params, app);
}

}  // namespace zorvik
