/*
 * Tests topological_sort, which takes a Script and returns either its node ids ordered so that
 * every edge's source comes before its target, or error text. Each failing case here, whether a
 * real cycle, an edge naming an id that is not a node, or a repeated id, gives the same text:
 * Cycle detected in node graph.
 */
#include "zorvik/topological_sort.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using zorvik::Edge;
using zorvik::Script;

// Nodes carry only their ids; every other field is left at its default.
Script make_script(const std::vector<std::string>& ids, const std::vector<Edge>& edges) {
  Script script;
  for (const auto& id : ids) {
    zorvik::Node node;
    node.id = id;
    script.nodes.push_back(node);
  }
  script.edges = edges;
  return script;
}

struct OrderCase {
  const char* name;
  std::vector<std::string> ids;
  std::vector<Edge> edges;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class TopologicalOrder : public testing::TestWithParam<OrderCase> {};

// Every node exactly once, and every edge's source before its target.
TEST_P(TopologicalOrder, PlacesEveryNodeOnceAfterItsSources) {
  const auto& c = GetParam();
  const auto result = zorvik::topological_sort(make_script(c.ids, c.edges));
  ASSERT_TRUE(result) << result.error();
  const auto& order = *result;
  // Compares as a multiset, so a repeated or dropped id fails the check.
  EXPECT_THAT(order, testing::UnorderedElementsAreArray(c.ids));
  auto position = [&](const std::string& id) {
    return std::find(order.begin(), order.end(), id) - order.begin();
  };
  for (const auto& edge : c.edges)
    EXPECT_LT(position(edge.source), position(edge.target)) << edge.source << " -> " << edge.target;
}

// Parallel edges, a shortcut edge and an empty string used as a listed node id are all accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopologicalOrder,
    testing::Values(
        OrderCase{"empty", {}, {}}, OrderCase{"single", {"a"}, {}},
        OrderCase{"two_unordered", {"a", "b"}, {}},
        OrderCase{"chain_listed_backwards", {"c", "b", "a"}, {{"b", "c"}, {"a", "b"}}},
        OrderCase{
            "diamond", {"d", "c", "b", "a"}, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}},
        OrderCase{"parallel_edge", {"b", "a"}, {{"a", "b"}, {"a", "b"}}},
        OrderCase{"two_start_nodes_into_one", {"c", "a", "b"}, {{"a", "c"}, {"b", "c"}}},
        OrderCase{"shortcut_edge", {"a", "b", "c"}, {{"a", "c"}, {"a", "b"}, {"b", "c"}}},
        OrderCase{"empty_id_as_a_node", {"", "a"}, {{"", "a"}}},
        OrderCase{"two_components", {"x", "a", "y", "b"}, {{"a", "b"}, {"x", "y"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no nodes, edges are ignored and the order is empty. By contrast, one node plus an edge
// between unknown ids is an error.
TEST(TopologicalOrder, GivesAnEmptyOrderForEdgesWithoutNodes) {
  const auto result = zorvik::topological_sort(make_script({}, {{"a", "b"}}));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
}

// A chain has only one valid order, so it can be compared exactly.
TEST(TopologicalOrder, OrdersAChainExactly) {
  const auto result =
      zorvik::topological_sort(make_script({"b", "c", "a"}, {{"a", "b"}, {"b", "c"}}));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<std::string>{"a", "b", "c"}));
}

// b and c may come in either order, so only the ends are fixed.
TEST(TopologicalOrder, PutsTheDiamondsEndsFirstAndLast) {
  const auto result = zorvik::topological_sort(
      make_script({"d", "b", "c", "a"}, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}));
  ASSERT_TRUE(result);
  const auto& order = *result;
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.front(), "a");
  EXPECT_EQ(order.back(), "d");
}

class TopologicalOrderError : public testing::TestWithParam<OrderCase> {};

// Every failing row expects the same text, whatever the cause.
TEST_P(TopologicalOrderError, FailsWithTheCycleText) {
  const auto& c = GetParam();
  const auto result = zorvik::topological_sort(make_script(c.ids, c.edges));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cycle detected in node graph");
}

// Unknown ids on either end of an edge, empty ids not listed as nodes, and repeated ids all fail.
// So does a cycle that lies beside an orderable part.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopologicalOrderError,
    testing::Values(
        OrderCase{"self_loop", {"a"}, {{"a", "a"}}},
        OrderCase{"two_cycle", {"a", "b"}, {{"a", "b"}, {"b", "a"}}},
        OrderCase{"cycle_after_a_chain",
                  {"s", "a", "b", "c", "t"},
                  {{"s", "a"}, {"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "t"}}},
        OrderCase{
            "cycle_beside_a_good_part", {"x", "y", "a", "b"}, {{"x", "y"}, {"a", "b"}, {"b", "a"}}},
        OrderCase{"edge_into_unknown_id", {"a"}, {{"a", "ghost"}}},
        OrderCase{"edge_from_unknown_id", {"a"}, {{"ghost", "a"}}},
        OrderCase{"edge_with_empty_source", {"a"}, {{"", "a"}}},
        OrderCase{"edge_with_empty_target", {"a"}, {{"a", ""}}},
        OrderCase{"repeated_id", {"a", "a"}, {}},
        OrderCase{"repeated_id_among_others", {"a", "b", "a"}, {{"a", "b"}}},
        // Counts alone would agree here: one id short from the repeat, one extra from the edge.
        OrderCase{"repeated_id_and_unknown_target", {"a", "a"}, {{"a", "ghost"}}},
        OrderCase{"repeated_empty_id_and_unknown_target", {"", ""}, {{"", "x"}}},
        OrderCase{"edge_between_unknown_ids", {"a"}, {{"x", "y"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
