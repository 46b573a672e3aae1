#pragma once
// The Data node: publishes its input to the page as a "record" packet and passes it on.
#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// Without an "input" value it does nothing. Otherwise it emits {"tag", "value"}, sleeps 500 ms,
// logs the packet, and stores the input under its id.
HandlerResult handle_data(const Node& node, NodeContext& context, const ParamMap& params,
                          const shell::AppHandle& app);

}  // namespace zorvik
