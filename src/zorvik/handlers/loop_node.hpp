#pragma once
// The Loop node: runs its body once per element of a collection.
#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// Each element runs on a fresh copy of the context holding "item" and "index"; the output is one
// record {"error", "output"} per element. A failing body is only recorded.
HandlerResult handle_loop(const Node& node, NodeContext& context, const ParamMap& params,
                          const shell::AppHandle& app);

}  // namespace zorvik
