#include "zorvik/execute_node.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/node_run.hpp"
#include "support/serialized_nodes.hpp"

namespace {

using nlohmann::json;
using testing_support::passthrough;
using testing_support::run_node;
using testing_support::serial;
using zorvik::HandlerResult;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::NodeData;
using zorvik::NodeType;

// Every node here reads its input under "in".
Node make_node(std::string id, NodeType type, NodeData data) {
  return testing_support::make_node(std::move(id), type, "in", std::move(data));
}

TEST(ExecuteNode, DispatchesByNodeType) {
  NodeContext context{{"in", true}};
  HandlerResult result =
      run_node(make_node("t", NodeType::Transform, zorvik::TransformData{"bool", "string", {}, {}}),
               context);
  EXPECT_EQ(result.output, "true");

  result = run_node(
      make_node("l", NodeType::Loop, zorvik::LoopData{"[1]", passthrough("b", "item")}), context);
  EXPECT_EQ(result.output, json::array({{{"error", nullptr}, {"output", 1}}}));

  result = run_node(make_node("s", NodeType::Switch,
                              zorvik::SwitchData{"k", json{{"k", passthrough("b", "in")}}}),
                    context);
  EXPECT_EQ(result.output, true);

  context["__nodes"] = json::array({serial("b", "Transform", {{"from_type", "bool"}}, "in")});
  result = run_node(make_node("w", NodeType::While, zorvik::WhileData{{{"b"}}}), context);
  EXPECT_EQ(result.error,
            "Error in while body node at index 0 (ID 'b'): Unsupported transform: bool -> ");

  // A Data node without input does nothing, whatever its data.
  result = run_node(make_node("d", NodeType::Data, zorvik::CodeData{"x"}), context);
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(result.output);
}

// The Code node's own check is tested with the Code node.
TEST(ExecuteNode, RefusesDataOfAnotherKind) {
  const std::pair<NodeType, std::string> cases[] = {
      {NodeType::Transform, "NodeData is not Transform variant"},
      {NodeType::Loop, "NodeData is not Loop variant"},
      {NodeType::Switch, "NodeData is not Switch variant"},
      {NodeType::While, "NodeData is not While variant"},
  };
  for (const auto& [type, error] : cases) {
    NodeContext context{{"in", 1}};
    const NodeData wrong =
        type == NodeType::Data ? NodeData{zorvik::CodeData{}} : NodeData{zorvik::DataData{json(1)}};
    HandlerResult result = run_node(make_node("n", type, wrong), context);
    EXPECT_EQ(result.error, error);
    EXPECT_FALSE(result.output) << error;
  }
}

// A chain of Switch nodes s0 -> s1 -> ... -> s<n-1> -> leaf, each case naming the next in
// "__nodes". Run from s0 as a top-level node, the leaf runs inside n Switch nodes.
NodeContext switch_chain(int n) {
  json nodes = json::array();
  for (int k = 0; k < n; ++k) {
    const std::string next = k + 1 < n ? "s" + std::to_string(k + 1) : "leaf";
    nodes.push_back(serial("s" + std::to_string(k), "Switch",
                           {{"condition", "go"}, {"cases", {{"go", next}}}}));
  }
  nodes.push_back(passthrough("leaf", "value"));
  return {{"value", 7}, {"__nodes", nodes}};
}

Node first_switch() {
  return make_node("s0", NodeType::Switch, zorvik::SwitchData{"go", json{{"go", "s1"}}});
}

TEST(ExecuteNode, NodesRunUpToSixtyFourBodiesDeep) {
  NodeContext context = switch_chain(64);
  HandlerResult result = run_node(first_switch(), context);
  EXPECT_FALSE(result.error) << *result.error;
  EXPECT_EQ(result.output, 7);

  context = switch_chain(65);
  result = run_node(first_switch(), context);
  EXPECT_EQ(result.error, "Maximum nesting depth of 64 exceeded at node 'leaf'");
  EXPECT_FALSE(result.output);

  // The depth is counted again from the top for the next node.
  context = switch_chain(64);
  result = run_node(first_switch(), context);
  EXPECT_EQ(result.output, 7);
}

TEST(ExecuteNode, BodiesNamingARunningNodeEndAtTheDepthLimit) {
  // A Switch case naming its own Switch.
  NodeContext context{
      {"__nodes",
       json::array({serial("s", "Switch", {{"condition", "go"}, {"cases", {{"go", "s"}}}})})}};
  HandlerResult result = run_node(
      make_node("s", NodeType::Switch, zorvik::SwitchData{"go", json{{"go", "s"}}}), context);
  EXPECT_EQ(result.error, "Maximum nesting depth of 64 exceeded at node 's'");

  // A While body holding the While node's own id: every level reports its failing body node.
  context = {{"__nodes", json::array({serial("w", "While", {{"body", {"w"}}})})}};
  result = run_node(make_node("w", NodeType::While, zorvik::WhileData{{{"w"}}}), context);
  ASSERT_TRUE(result.error);
  std::string expected;
  for (int level = 0; level < 65; ++level)
    expected += "Error in while body node at index 0 (ID 'w'): ";
  expected += "Maximum nesting depth of 64 exceeded at node 'w'";
  EXPECT_EQ(*result.error, expected);

  // A Loop whose body is a Switch naming that Loop again.
  const json body = serial("sw", "Switch", {{"condition", "go"}, {"cases", {{"go", "l"}}}});
  context = {
      {"__nodes", json::array({serial("l", "Loop", {{"collection", "[1]"}, {"body", body}})})}};
  result = run_node(make_node("l", NodeType::Loop, zorvik::LoopData{"[1]", body}), context);
  // A Loop only records its body's failure, so the limit shows in the innermost record.
  EXPECT_FALSE(result.error);
  ASSERT_TRUE(result.output);
  EXPECT_NE(result.output->dump().find("Maximum nesting depth of 64 exceeded at node 'sw'"),
            std::string::npos);
}

}  // namespace
