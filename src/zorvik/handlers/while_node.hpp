#pragma once
// The While node: runs its body nodes in order, pass after pass, while the last output is true.
#include <optional>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// At most this many passes after the first; one more still true fails the node.
inline constexpr unsigned kMaxWhilePasses = 1000;

// Passes run on a working copy of the context, which replaces the context after every completed
// pass. Before each pass the run state is checked (pause waits, stop ends the node) when an
// engine is registered with the application.
HandlerResult handle_while(const Node& node, NodeContext& context, const ParamMap& params,
                           const shell::AppHandle& app);

// True for true, a non-zero integer that fits int64, "1" and "true"; false for everything else,
// every floating-point number and no output included.
bool while_counts_as_true(const std::optional<nlohmann::json>& output);

}  // namespace zorvik
