#pragma once
#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// Runs one node by its kind. Called by the script worker and by the Loop, Switch and While
// handlers for their bodies.
HandlerResult execute_node(const Node& node, NodeContext& context, const ParamMap& params,
                           const shell::AppHandle& app);

}  // namespace zorvik
