/*
 * Tests the While handler and its truth rule, `while_counts_as_true`, by running a While node
 * through `run_node` against a context whose `__nodes` array holds the body nodes. Each pass runs
 * the body IDs in order and leaves one record `{error, iteration, output}`, whose output is the
 * last body node's output. The loop goes on while that output counts as true and stops after 1001
 * passes. A completed pass's working context replaces the caller's context, a failing body node
 * ends the run with its own record, and setup errors leave the context untouched.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/node_run.hpp"
#include "support/serialized_nodes.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/handlers/while_node.hpp"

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
using zorvik::WhileData;

// Every While node here has ID "W". The body may be absent (`nullopt`) or a list of node IDs;
// `EmptyBodyDoesNothing` checks that both empty forms do nothing.
Node while_node(std::optional<std::vector<std::string>> body) {
  return make_node("W", NodeType::While, "While", WhileData{std::move(body)});
}

// The expected record of a pass that completed: no error, a zero-based iteration number, and the
// output of the pass's last body node.
json pass(unsigned iteration, json output) {
  return {{"error", nullptr}, {"iteration", iteration}, {"output", output}};
}

// Only `true`, integers that fit int64 and are not zero, and the exact strings "1" and "true"
// count. An unsigned value above int64's maximum, floats (even 1.0, or "1e0" parsed as a float),
// other spellings and containers do not.
TEST(WhileTruth, OnlyTrueNonZeroIntegersOneAndTrueCount) {
  const std::pair<std::optional<json>, bool> cases[] = {
      {json(true), true},
      {json(1), true},
      {json(-1), true},
      {json(9223372036854775807), true},
      {json(-9223372036854775807 - 1), true},
      {json("1"), true},
      {json("true"), true},
      {json(false), false},
      {json(0), false},
      {json(0u), false},
      {json(9223372036854775808u), false},  // beyond int64
      {json::parse("1e0"), false},
      {json(1.0), false},
      {json::parse("1.0"), false},
      {json("True"), false},
      {json("yes"), false},
      {json("2"), false},
      {json(" 1"), false},
      {json(nullptr), false},
      {json::array({1}), false},
      {json::object({{"a", 1}}), false},
      {std::nullopt, false},
  };
  // The dump names the failing case in the message; a case with no output at all prints "no
  // output".
  for (const auto& [output, truth] : cases)
    EXPECT_EQ(zorvik::while_counts_as_true(output), truth)
        << (output ? output->dump() : "no output");
}

// Each of these values counts as false, so the first pass is also the last one, and ending this
// way is no error.
TEST(While, StopsAfterOnePassWhenTheLastOutputIsFalse) {
  const json values[] = {false, 1.0, "True", 0, nullptr, json::array({1})};
  for (const auto& flag : values) {
    // The single body node passes the context's "flag" through as its output.
    NodeContext context{{"flag", flag}, {"__nodes", json::array({passthrough("p", "flag")})}};
    HandlerResult result = run_node(while_node(std::vector<std::string>{"p"}), context);
    EXPECT_FALSE(result.error) << flag;
    EXPECT_EQ(result.output, json::array({pass(0, flag)})) << flag;
    // The completed pass's context replaces the node context.
    EXPECT_EQ(context.at("W"), nullptr);
    // After the run, "input" holds the last pass's output and "W" is null.
    EXPECT_EQ(context.at("input"), flag);
  }
}

// Each case starts with "input" set to `before`, and the pass's output is `after`.
TEST(While, CompletedPassReplacesTheContextExactly) {
  // Values that compare equal as numbers but differ in kind must still be replaced.
  const std::pair<json, json> cases[] = {
      {0.0, 0},
      {0, 0.0},
      {-0.0, 0.0},
      {json::array({1}), json::array({1.0})},
      {json{{"a", 1}}, json{{"a", 1.0}}},
      {json{{"a", 1}}, json{{"b", 1}}},
  };
  for (const auto& [before, after] : cases) {
    NodeContext context{{"v", after},
                        {"input", before},
                        {"W", "old"},
                        {"__nodes", json::array({passthrough("p", "v")})}};
    HandlerResult result = run_node(while_node(std::vector<std::string>{"p"}), context);
    EXPECT_FALSE(result.error);
    // Dumps are compared because json `==` treats 0 and 0.0 as equal, while the dumps "0" and
    // "0.0" differ, as do "-0.0" and "0.0".
    EXPECT_EQ(context.at("input").dump(), after.dump()) << before;
    EXPECT_EQ(context.at("W"), nullptr);
    // The four keys are v, input, W and __nodes: the replacement adds no key of its own.
    EXPECT_EQ(context.size(), 4u);
  }
}

TEST(While, BodyWithoutOutputEndsWithANullRecord) {
  // A Data node without input produces nothing.
  NodeContext context{{"__nodes", json::array({serial("d", "Data", {{"value", nullptr}})})}};
  HandlerResult result = run_node(while_node(std::vector<std::string>{"d"}), context);
  EXPECT_FALSE(result.error);
  // The record's output is null and, since null does not count as true, one pass ends the loop.
  EXPECT_EQ(result.output, json::array({pass(0, nullptr)}));
  // Without an output, the pass never writes "input".
  EXPECT_FALSE(context.contains("input"));
}

// Each pass switches on the last pass's output ("input"), so the passes walk through the values
// n1, n2, n3 of the context: a pass sees what the pass before it left.
NodeContext counting_context(json n3, bool with_check) {
  // The case keyed "input" is the one taken on the first pass, before any pass has set "input".
  // Later passes then pick "1" or "2" from the previous output.
  json step = serial("sw", "Switch",
                     {{"condition", "input"},
                      {"cases",
                       {{"input", passthrough("a", "n1")},
                        {"1", passthrough("b", "n2")},
                        {"2", passthrough("c", "n3")}}}});
  // Accepts 1 and 2 only.
  json check =
      serial("chk", "Switch",
             {{"condition", "input"},
              {"cases", {{"1", passthrough("x", "input")}, {"2", passthrough("y", "input")}}}});
  json nodes = json::array({step});
  // `chk` runs after `sw` in each pass, so it sees `sw`'s output and fails for any value other
  // than 1 or 2.
  if (with_check) nodes.push_back(check);
  return {{"n1", 1}, {"n2", 2}, {"n3", n3}, {"__nodes", nodes}};
}

TEST(While, PassesBuildOnEachOtherUntilTheOutputIsFalse) {
  // n3 = 0 makes the third pass's output false.
  NodeContext context = counting_context(0, false);
  HandlerResult result = run_node(while_node(std::vector<std::string>{"sw"}), context);
  EXPECT_FALSE(result.error);
  // Trace: pass 0 → n1 = 1 (true), pass 1 → n2 = 2 (true), pass 2 → n3 = 0 (false), so the loop
  // stops with three records.
  EXPECT_EQ(result.output, json::array({pass(0, 1), pass(1, 2), pass(2, 0)}));
  EXPECT_EQ(context.at("input"), 0);
}

TEST(While, FailingBodyNodeEndsWithItsRecordAndKeepsTheLastCompletedPass) {
  // With n3 = 3, passes 0 and 1 go through `chk` (values 1 and 2), but on pass 2 `chk` gets 3 and
  // has no case for it.
  NodeContext context = counting_context(3, true);
  HandlerResult result = run_node(while_node(std::vector<std::string>{"sw", "chk"}), context);
  // The error text carries the failing node's position in the body (index 1) and its ID, followed
  // by the node's own message.
  EXPECT_EQ(result.error,
            "Error in while body node at index 1 (ID 'chk'): No matching case for value '3' and no "
            "default");
  const json failure = {{"error", "No matching case for value '3' and no default"},
                        {"index", 1u},
                        {"iteration", 2u},
                        {"node_id", "chk"},
                        {"output", nullptr}};
  // The failure record takes the place of pass 2's record: it adds the body index and node ID, and
  // its output is null.
  EXPECT_EQ(result.output, json::array({pass(0, 1), pass(1, 2), failure}));
  // The third pass's working context, where "input" was 3, is dropped.
  EXPECT_EQ(context.at("input"), 2);
  // Even on failure, "W" ends up null.
  EXPECT_EQ(context.at("W"), nullptr);
}

TEST(While, EndsAfter1001PassesWhileTheOutputStaysTrue) {
  // Both values count as true, so only the cap ends the loop.
  for (const json& flag : {json(true), json("true")}) {
    NodeContext context{{"flag", flag}, {"__nodes", json::array({passthrough("p", "flag")})}};
    HandlerResult result = run_node(while_node(std::vector<std::string>{"p"}), context);
    EXPECT_EQ(result.error, "While loop exceeded 1000 iterations (possible infinite loop)");
    ASSERT_TRUE(result.output);
    // Iterations 0 through 1000 each leave a record, so the error comes after 1001 passes, not
    // 1000.
    ASSERT_EQ(result.output->size(), 1001u);
    EXPECT_EQ(result.output->back(), pass(1000, flag));
  }
}

TEST(While, EmptyBodyDoesNothing) {
  // An absent body and an empty one are both checked.
  for (const auto& body : {std::optional<std::vector<std::string>>{},
                           std::optional<std::vector<std::string>>{std::vector<std::string>{}}}) {
    NodeContext context;  // not even a node list
    HandlerResult result = run_node(while_node(body), context);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.output);
    // The context has no `__nodes` at all, yet nothing fails, so an empty body ends the run before
    // the node list is looked up.
    EXPECT_TRUE(context.empty());
  }
}

// Each case fails before any pass runs: there is no output, and the context comes back exactly as
// it was given.
TEST(While, SetupErrors) {
  struct Case {
    NodeContext context;
    std::string error;
  };
  const Case cases[] = {
      {{}, "Node list (__nodes) not found in context"},
      {{{"__nodes", {{"p", 1}}}}, "Node list (__nodes) is not an array"},
      {{{"__nodes", json::array({passthrough("q", "flag")})}},
       "Node with ID 'p' not found in __nodes"},
      {{{"__nodes", json::array({"p", json::array({"p"})})}},
       "Node with ID 'p' not found in __nodes"},
      {{{"__nodes", json::array({{{"id", "p"}, {"node_type", "Transform"}}})}},
       "Failed to parse node with ID 'p': missing field `label`"},
  };
  for (const auto& c : cases) {
    // The run gets a copy, so `c.context` stays as the reference for the last check.
    NodeContext context = c.context;
    HandlerResult result = run_node(while_node(std::vector<std::string>{"p"}), context);
    // `value_or` gives a readable message when the run reports no error at all.
    EXPECT_EQ(result.error.value_or("<no error>"), c.error);
    EXPECT_FALSE(result.output) << c.error;
    EXPECT_EQ(context, c.context);
  }
}

}  // namespace
