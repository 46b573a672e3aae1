#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/deep_json.hpp"
#include "support/node_run.hpp"
#include "support/serialized_nodes.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/json_text.hpp"

namespace {

using nlohmann::json;
using namespace std::string_literals;
using testing_support::make_node;
using testing_support::nested_arrays;
using testing_support::passthrough;
using testing_support::run_node;
using testing_support::serial;
using zorvik::HandlerResult;
using zorvik::LoopData;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::NodeType;

Node loop(std::optional<std::string> collection, std::optional<json> body) {
  return make_node("L", NodeType::Loop, "Loop", LoopData{std::move(collection), std::move(body)});
}

json record(json error, json output) { return {{"error", error}, {"output", output}}; }

TEST(Loop, RunsTheBodyOncePerElementWithItemAndIndex) {
  struct Case {
    std::string collection;
    NodeContext context;
    json body;
    json records;
  };
  const Case cases[] = {
      // A JSON array text when no entry of that name exists.
      {"[1, 2]",
       {},
       passthrough("b", "item"),
       json::array({record(nullptr, 1), record(nullptr, 2)})},
      {"[1, 2]",
       {},
       passthrough("b", "index"),
       json::array({record(nullptr, 0u), record(nullptr, 1u)})},
      // A context entry, which wins over the text.
      {"xs",
       {{"xs", {"a", "b", "c"}}},
       passthrough("b", "item"),
       json::array({record(nullptr, "a"), record(nullptr, "b"), record(nullptr, "c")})},
      {"[9]", {{"[9]", {7}}}, passthrough("b", "item"), json::array({record(nullptr, 7)})},
      // An empty array never runs the body.
      {"[]", {}, passthrough("b", "missing"), json::array()},
      // A failing element is recorded and the loop goes on.
      {"[true, \"x\", false]",
       {},
       serial("b", "Transform", {{"from_type", "bool"}, {"to_type", "string"}}, "item"),
       json::array({record(nullptr, "true"), record("Input is not a bool", nullptr),
                    record(nullptr, "false")})},
  };
  for (const auto& c : cases) {
    NodeContext context = c.context;
    HandlerResult result = run_node(loop(c.collection, c.body), context);
    EXPECT_FALSE(result.error) << c.collection << ": " << *result.error;
    ASSERT_TRUE(result.output) << c.collection;
    EXPECT_EQ(*result.output, c.records) << c.collection;
    EXPECT_EQ(result.output->dump(), c.records.dump()) << c.collection;  // index is unsigned
    // Whatever the body saw stays in its own copy.
    EXPECT_EQ(context, c.context) << c.collection;
  }
}

TEST(Loop, EveryElementGetsAFreshCopyOfTheContext) {
  // The body is a While node, which writes its own id and "input" into the context it is given.
  // Its body reads "input", so it would see the previous element's value if copies leaked.
  NodeContext context{{"__nodes", json::array({passthrough("p", "input")})}};
  const NodeContext before = context;
  const json body = serial("w", "While", {{"body", {"p"}}});
  HandlerResult result = run_node(loop("[1, 2]", body), context);
  ASSERT_TRUE(result.output);
  ASSERT_EQ(result.output->size(), 2u);
  const std::string error =
      "Error in while body node at index 0 (ID 'p'): Input value for key 'input' not found in "
      "context";
  for (const auto& r : *result.output) EXPECT_EQ(r.at("error"), error);
  EXPECT_EQ(context, before);
}

TEST(Loop, Errors) {
  struct Case {
    Node node;
    NodeContext context;
    std::string error;
  };
  const json body = passthrough("b", "item");
  const Case cases[] = {
      {loop(std::nullopt, body), {}, "No collection specified for loop node"},
      {loop("xs", body), {{"xs", {{"a", 1}}}}, "Collection 'xs' is not an array in context"},
      {loop("xs", body), {}, "Collection 'xs' not found in context and not a valid JSON array"},
      {loop("{\"a\": 1}", body),
       {},
       "Collection '{\"a\": 1}' not found in context and not a valid JSON array"},
      {loop("[1,", body), {}, "Collection '[1,' not found in context and not a valid JSON array"},
      // The reader stops at a NUL byte; what follows still counts.
      {loop("[1]\0[2]"s, body),
       {},
       "Collection '[1]\0[2]' not found in context and not a valid JSON array"s},
      // The body is checked even when there is nothing to loop over.
      {loop("[]", std::nullopt), {}, "No body specified for loop node"},
      {loop("[]", json{{"id", "b"}}),
       {},
       "Failed to parse loop body node: missing field `node_type`"},
  };
  for (const auto& c : cases) {
    NodeContext context = c.context;
    HandlerResult result = run_node(c.node, context);
    EXPECT_EQ(result.error.value_or("<no error>"), c.error);
    EXPECT_FALSE(result.output) << c.error;
  }
}

// Copying and writing a value recurse per level, so a collection text nests to a fixed depth.
TEST(Loop, CollectionTextNestsToTheLimit) {
  const json body = passthrough("b", "item");
  NodeContext context;
  const std::string deepest = nested_arrays(zorvik::kMaxJsonDepth);
  HandlerResult result = run_node(loop(deepest, body), context);
  ASSERT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.output,
            json::array({record(nullptr, json::parse(nested_arrays(zorvik::kMaxJsonDepth - 1)))}));

  for (const std::size_t depth : {zorvik::kMaxJsonDepth + 1, std::size_t{30000}}) {
    const std::string text = nested_arrays(depth);
    result = run_node(loop(text, body), context);
    EXPECT_EQ(result.error.value_or("<no error>"),
              "Failed to read collection '" + text + "': nesting depth exceeds the limit of 512")
        << depth;
    EXPECT_FALSE(result.output) << depth;
  }
}

}  // namespace
