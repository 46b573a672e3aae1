#pragma once
#include <string>

#include "shell/app_handle.hpp"
#include "zorvik/node.hpp"
#include "zorvik/node_context.hpp"
#include "zorvik/node_result.hpp"
#include "zorvik/script.hpp"

namespace zorvik {

HandlerResult execute_code_node(const Node& node, NodeContext& context, const ParamMap& params,
                                const shell::AppHandle& app);

// The Python wrapper that imports the node's code and calls its main(); only formats.
std::string format_wrapper(const std::string& work_dir, const std::string& node_id,
                           const std::string& args_file, const std::string& out_file);

}  // namespace zorvik
