#pragma once
// The Switch node: runs the case body chosen by the value of its condition, in its own place.
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

// The body runs on the context the Switch node was given; its result is the Switch node's.
HandlerResult handle_switch(const Node& node, NodeContext& context, const ParamMap& params,
                            const shell::AppHandle& app);

// The case key of a value: "true"/"false", integers in plain digits, other numbers in the JSON
// writer's shortest form ("3.0"), strings unquoted, anything else as compact JSON.
std::string switch_case_key(const nlohmann::json& value);

}  // namespace zorvik
