#pragma once
// The Transform node: converts its input between bool, string and number.
#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// Reads its input from the context under the node's label; writes nothing to the context.
HandlerResult handle_transform(const Node& node, NodeContext& context, const ParamMap& params,
                               const shell::AppHandle& app);

}  // namespace zorvik
