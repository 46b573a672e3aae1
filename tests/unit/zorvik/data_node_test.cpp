/*
 * Tests how execute_node runs a Data node. When the node has no usable "input" parameter, it
 * returns neither output nor error and changes nothing. When it has one, it stores that input
 * under the node's id, passes it on as output, sends a "record" payload that pairs the tag with
 * the value, prints a timestamped line and pauses. Each case makes a fresh RecordingApp, so
 * recorded events never carry over from one case to the next.
 */
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/recording_app.hpp"
#include "support/stream_capture.hpp"
#include "zorvik/execute_node.hpp"

namespace {

using nlohmann::json;
using testing_support::RecordingApp;
using zorvik::DataData;
using zorvik::HandlerResult;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::NodeType;
using zorvik::ParamMap;

// The id "d1" is the key that every ParamMap in these tests uses. An empty value lets a test reach
// the tag fallback.
Node data_node(std::optional<json> value) {
  Node node;
  node.id = "d1";
  node.node_type = NodeType::Data;
  node.label = "Data";
  node.data = DataData{std::move(value)};
  return node;
}

TEST(DataNode, WithoutInputDoesNothing) {
  const ParamMap cases[] = {
      {},                                // no edge at all
      {{"d1", {{"value", "src"}}}},      // an edge, but not named "input"
      {{"d1", {{"input", "missing"}}}},  // its source has not run
  };
  for (const auto& params : cases) {
    auto [backend, app] = RecordingApp::make();
    NodeContext context{{"src", 1}};
    HandlerResult result =
        zorvik::execute_node(data_node(json{{"tag", "v"}}), context, params, app);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.output);
    EXPECT_TRUE(backend->events().empty());
    // The context still equals its starting value, so nothing was written under "d1" and the
    // source's value is untouched.
    EXPECT_EQ(context, (NodeContext{{"src", 1}}));
  }
}

TEST(DataNode, EmitsLogsStoresAndPassesOnItsInput) {
  auto [backend, app] = RecordingApp::make();
  const json value = {{"volts", 3.5}, {"ok", true}};
  NodeContext context{{"src", value}};
  const ParamMap params{{"d1", {{"input", "src"}}}};

  // Standard output is captured only while the node runs. take() collects the text before the
  // checks read it.
  testing_support::StreamCapture captured(STDOUT_FILENO);
  const auto before = std::chrono::steady_clock::now();
  HandlerResult result =
      zorvik::execute_node(data_node(json{{"tag", "supply"}, {"unit", "V"}}), context, params, app);
  const auto after = std::chrono::steady_clock::now();
  const std::string out = captured.take();

  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.output, value);
  EXPECT_EQ(context.at("d1"), value);
  EXPECT_EQ(backend->payloads("record"),
            (std::vector<json>{{{"tag", "supply"}, {"value", value}}}));
  // The packet is followed by the half-second pause.
  EXPECT_GE(after - before, std::chrono::milliseconds(500));
  // The packet is the input as compact JSON with its keys sorted, so "ok" comes before "volts".
  // The time is UTC, with optional milli-, micro- or nanoseconds.
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\[ZorvikEngine\]\[DataNode\] Node 'd1' emitted data packet: )"
                      R"(\{"ok":true,"volts":3\.5\} at )"
                      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\n)")))
      << out;
}

TEST(DataNode, TagFallsBackToData) {
  Node code_variant = data_node(std::nullopt);
  code_variant.data = zorvik::CodeData{"x"};  // a Data node does not check its variant
  // None of the three nodes has a string tag: one lacks the key, one has a number, and one holds
  // another variant. Each records the tag "data".
  const Node cases[] = {data_node(json{{"unit", "V"}}), data_node(json{{"tag", 5}}), code_variant};
  for (const auto& node : cases) {
    auto [backend, app] = RecordingApp::make();
    NodeContext context{{"src", "x"}};
    HandlerResult result = zorvik::execute_node(node, context, {{"d1", {{"input", "src"}}}}, app);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(backend->payloads("record"), (std::vector<json>{{{"tag", "data"}, {"value", "x"}}}));
  }
}

}  // namespace
