/*
 * Tests the Switch node handler, which turns its condition into a case key, finds the body for
 * that key and returns that body's result. The condition is looked up as a context entry first,
 * then read as JSON text, and otherwise used as plain text; switch_case_key turns the resulting
 * value into the key. Cases are either an object keyed by case key or an array of value/body
 * objects. A body is either an inline serialized node or a string naming a node in the context's
 * "__nodes" list.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/deep_json.hpp"
#include "support/node_run.hpp"
#include "support/serialized_nodes.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/handlers/switch_node.hpp"
#include "zorvik/json_text.hpp"

namespace {

using nlohmann::json;
using testing_support::make_node;
using testing_support::passthrough;
using testing_support::run_node;
using testing_support::serial;
using zorvik::HandlerResult;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::NodeType;
using zorvik::SwitchData;

// Every switch under test has the id S and the label Switch.
Node switch_node(std::optional<std::string> condition, std::optional<json> cases) {
  return make_node("S", NodeType::Switch, "Switch",
                   SwitchData{std::move(condition), std::move(cases)});
}

// Strings become their raw text. Every other value is written as compact JSON with object keys in
// sorted order, so 3.0 keeps its fraction and differs from 3.
TEST(SwitchCaseKey, FollowsTheValuesKind) {
  const std::pair<json, std::string> cases[] = {
      {true, "true"},
      {false, "false"},
      {42, "42"},
      {-7, "-7"},
      {18446744073709551615u, "18446744073709551615"},
      {3.0, "3.0"},
      {2.5, "2.5"},
      {"on", "on"},
      {"", ""},
      {"\"q\"", "\"q\""},
      {nullptr, "null"},
      {json::array({1, 2}), "[1,2]"},
      {json{{"b", 1}, {"a", {true}}}, R"({"a":[true],"b":1})"},
  };
  // Streaming the value names the failing row.
  for (const auto& [value, key] : cases) EXPECT_EQ(zorvik::switch_case_key(value), key) << value;
}

TEST(Switch, ChoosesTheCaseBodyByTheSwitchValue) {
  struct Case {
    std::string name;
    std::string condition;
    NodeContext context;
    json cases;
    json output;  // every body outputs the context entry under its own name
  };
  // Bodies pass on a, b or d, so the output shows which body ran; with adds entries specific to a
  // row.
  const NodeContext values{{"a", "A"}, {"b", "B"}, {"d", "D"}};
  auto with = [&](NodeContext extra) {
    NodeContext c = values;
    c.merge(extra);
    return c;
  };
  // Some rows to note. When the condition text is also a context entry, the entry wins, so "42"
  // picks the on case. "3.0" gives the key 3.0, not 3. In the array form, a later duplicate value
  // replaces an earlier one, and elements that lack value or body, or are not objects, are
  // ignored. The value "default" serves as the fallback, just like the object key.
  const Case cases[] = {
      {"context entry", "x", with({{"x", "on"}}), {{"on", passthrough("a", "a")}}, "A"},
      {"array form, string unquoted", "x", with({{"x", "on"}}),
       json::array({{{"value", "on"}, {"body", passthrough("a", "a")}}}), "A"},
      {"later duplicate wins", "1", values,
       json::array({{{"value", 1}, {"body", passthrough("a", "a")}},
                    {{"value", 1}, {"body", passthrough("b", "b")}}}),
       "B"},
      {"incomplete elements skipped", "1", values,
       json::array({{{"value", 1}},
                    {{"body", passthrough("a", "a")}},
                    5,
                    {{"value", 1}, {"body", passthrough("b", "b")}}}),
       "B"},
      {"JSON number text",
       "42",
       values,
       {{"42", passthrough("a", "a")}, {"default", passthrough("d", "d")}},
       "A"},
      {"context entry wins over JSON text",
       "42",
       with({{"42", "on"}}),
       {{"42", passthrough("a", "a")}, {"on", passthrough("b", "b")}},
       "B"},
      {"float keeps its fraction",
       "3.0",
       values,
       {{"3", passthrough("a", "a")}, {"3.0", passthrough("b", "b")}},
       "B"},
      {"array form float value", "3.0", values,
       json::array({{{"value", 3}, {"body", passthrough("a", "a")}},
                    {{"value", 3.0}, {"body", passthrough("b", "b")}}}),
       "B"},
      {"JSON boolean", "true", values, {{"true", passthrough("a", "a")}}, "A"},
      {"JSON string", "\"q\"", values, {{"q", passthrough("a", "a")}}, "A"},
      {"JSON array", "[1, 2]", values, {{"[1,2]", passthrough("a", "a")}}, "A"},
      {"JSON null", "null", values, {{"null", passthrough("a", "a")}}, "A"},
      {"plain text", "on time", values, {{"on time", passthrough("a", "a")}}, "A"},
      {"default",
       "x",
       with({{"x", "off"}}),
       {{"on", passthrough("a", "a")}, {"default", passthrough("d", "d")}},
       "D"},
      {"array form default", "x", with({{"x", "off"}}),
       json::array({{{"value", "default"}, {"body", passthrough("d", "d")}}}), "D"},
  };
  for (const auto& c : cases) {
    NodeContext context = c.context;
    HandlerResult result = run_node(switch_node(c.condition, c.cases), context);
    // The message dereferences error, which gtest evaluates only when the check fails, that is,
    // when error is set.
    EXPECT_FALSE(result.error) << c.name << ": " << *result.error;
    EXPECT_EQ(result.output, c.output) << c.name;
  }
}

TEST(Switch, ReferenceRunsTheListedNodeOnTheSwitchContext) {
  // The referenced While node writes its own id and "input" into the context it runs on.
  NodeContext context{{"flag", false},
                      {"__nodes", json::array({passthrough("p", "flag"),
                                               serial("w", "While", {{"body", {"p"}}})})}};
  // go is neither a context entry nor JSON, so it is used as plain text. Its case is the string w,
  // which is looked up by id in __nodes.
  HandlerResult result = run_node(switch_node("go", json{{"go", "w"}}), context);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.output,
            json::array({{{"error", nullptr}, {"iteration", 0u}, {"output", false}}}));
  EXPECT_EQ(context.at("w"), nullptr);
  EXPECT_EQ(context.at("input"), false);
}

TEST(Switch, ResultOfAFailingBodyIsPassedOnUnchanged) {
  NodeContext context;
  HandlerResult result =
      run_node(switch_node("k", json{{"k", passthrough("a", "nothing")}}), context);
  EXPECT_EQ(result.error, "Input value for key 'nothing' not found in context");
  EXPECT_FALSE(result.output);

  // A body that fails with an output keeps that output.
  context = {{"__nodes", json::array({passthrough("p", "missing")})}};
  result =
      run_node(switch_node("k", json{{"k", serial("w", "While", {{"body", {"p"}}})}}), context);
  EXPECT_EQ(result.error,
            "Error in while body node at index 0 (ID 'p'): Input value for key 'missing' not found "
            "in context");
  // The failing While still returns a one-element output, and the switch keeps it.
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.output->size(), 1u);
}

TEST(Switch, Errors) {
  struct Case {
    Node node;
    NodeContext context;
    std::string error;
  };
  const json body = passthrough("a", "a");
  // The row with "2.50" shows that the message quotes the case key, not the raw condition, and
  // that the key 2.5 never matches the integer value 2. The reference rows fail when __nodes is
  // absent, when it is an object, or when it holds no object with id r. Parse failures name the
  // missing field.
  const Case cases[] = {
      {switch_node(std::nullopt, json{{"x", body}}), {}, "No condition specified for switch node"},
      {switch_node("x", std::nullopt), {}, "No cases specified for switch node"},
      {switch_node("x", json("x")), {}, "Cases must be an object or array"},
      {switch_node("x", json(5)), {}, "Cases must be an object or array"},
      {switch_node("zzz", json{{"x", body}}),
       {},
       "No matching case for value 'zzz' and no default"},
      {switch_node("2.50", json::array({{{"value", 2}, {"body", body}}})),
       {},
       "No matching case for value '2.5' and no default"},
      {switch_node("x", json{{"x", "r"}}), {}, "Node reference 'r' not found in context"},
      {switch_node("x", json{{"x", "r"}}),
       {{"__nodes", {{"r", body}}}},
       "Node reference 'r' not found in context"},
      {switch_node("x", json{{"x", "r"}}),
       {{"__nodes", json::array({body, "r"})}},
       "Node reference 'r' not found in context"},
      {switch_node("x", json{{"x", "r"}}),
       {{"__nodes", json::array({{{"id", "r"}}})}},
       "Failed to parse referenced node 'r': missing field `node_type`"},
      {switch_node("x", json{{"x", {{"id", "b"}, {"node_type", "Transform"}}}}),
       {},
       "Failed to parse switch case body: missing field `label`"},
  };
  for (const auto& c : cases) {
    NodeContext context = c.context;
    HandlerResult result = run_node(c.node, context);
    EXPECT_EQ(result.error.value_or("<no error>"), c.error);
    EXPECT_FALSE(result.output) << c.error;
  }
}

// Condition text nested exactly to kMaxJsonDepth is read as JSON, matches no case and runs the
// default. One level more fails to read, and the message repeats the whole text.
TEST(Switch, ConditionTextNestsToTheLimit) {
  const json body = passthrough("a", "a");
  const std::string deepest = testing_support::nested_arrays(zorvik::kMaxJsonDepth);
  NodeContext context{{"a", 1}};
  HandlerResult result = run_node(switch_node(deepest, json{{"default", body}}), context);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.output, json(1));

  const std::string deeper = testing_support::nested_arrays(zorvik::kMaxJsonDepth + 1);
  result = run_node(switch_node(deeper, json{{"default", body}}), context);
  EXPECT_EQ(result.error.value_or("<no error>"),
            "Failed to read condition '" + deeper + "': nesting depth exceeds the limit of 512");
  EXPECT_FALSE(result.output);
}

}  // namespace
