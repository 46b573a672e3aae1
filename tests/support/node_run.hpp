#pragma once
// Building one node and running it the way the handlers' callers do, for handler tests.
#include <string>
#include <utility>

#include "support/recording_app.hpp"
#include "zorvik/execute_node.hpp"

namespace testing_support {

// A node of one kind with its payload: not a start node, no parent.
inline zorvik::Node make_node(std::string id, zorvik::NodeType type, std::string label,
                              zorvik::NodeData data) {
  zorvik::Node node;
  node.id = std::move(id);
  node.node_type = type;
  node.label = std::move(label);
  node.data = std::move(data);
  return node;
}

// Runs the node through the dispatch, with no parameters and a fresh recording application.
inline zorvik::HandlerResult run_node(const zorvik::Node& node, zorvik::NodeContext& context) {
  auto [backend, app] = RecordingApp::make();
  return zorvik::execute_node(node, context, {}, app);
}

}  // namespace testing_support
