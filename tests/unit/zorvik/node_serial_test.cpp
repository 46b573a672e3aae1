/*
 * Tests how Node converts to and from JSON. node_to_json writes six members and wraps the data
 * variant in a one-member object named after it, and nodes_to_json applies it to a list in order.
 * node_from_json reads that object or a six-element array and returns a result that holds either
 * the node or an error text. Round-trip tests pass the writer's output straight to the reader and
 * compare with ==. Other tests feed hand-written JSON, and the parameterized error suites compare
 * the reader's exact text.
 */
#include "zorvik/node_serial.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using zorvik::Node;
using zorvik::NodeType;

// Builds the node field by field and derives the label from the id, so "t1" gets "label of t1",
// which the expected text below depends on. By default _start is false and parent is absent, and
// an absent parent is written as null.
Node make_node(std::string id, NodeType type, zorvik::NodeData data, bool start = false,
               std::optional<std::string> parent = std::nullopt) {
  Node node;
  node.id = std::move(id);
  node.node_type = type;
  node.label = "label of " + node.id;
  node.data = std::move(data);
  node._start = start;
  node.parent = std::move(parent);
  return node;
}

// On a read error this records a non-fatal failure with the reader's text and returns a default
// Node. The caller's EXPECT_EQ then still runs and fails against that node, instead of
// dereferencing an empty result.
Node read_ok(const json& value) {
  auto result = zorvik::node_from_json(value);
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error();
    return {};
  }
  return *result;
}

// ---- Writing ----

TEST(NodeToJson, WritesSixMembersWithTheVariantWrappedInItsName) {
  // The expected members come out sorted by key because nlohmann::json's default object type is an
  // ordered map. The absent expression and mapping are written as null members, not left out.
  const Node node =
      make_node("t1", NodeType::Transform,
                zorvik::TransformData{"string", "number", std::nullopt, std::nullopt});
  EXPECT_EQ(zorvik::node_to_json(node).dump(),
            R"({"_start":false,"data":{"Transform":{"expression":null,"from_type":"string",)"
            R"("mapping":null,"to_type":"number"}},"id":"t1","label":"label of t1",)"
            R"("node_type":"Transform","parent":null})");
}

// An empty While body writes as [] and an absent one as null, so those two cases stay distinct in
// the output.
TEST(NodeToJson, WritesEveryVariantsFields) {
  struct Case {
    zorvik::NodeData data;
    const char* expected;
  };
  // Only the data member is compared, so each string holds just the variant wrapper and its fields
  // in sorted key order.
  const std::vector<Case> cases = {
      {zorvik::CodeData{"print(1)"}, R"j({"Code":{"code":"print(1)"}})j"},
      {zorvik::LoopData{"items", json{{"id", "b"}}},
       R"({"Loop":{"body":{"id":"b"},"collection":"items"}})"},
      {zorvik::LoopData{}, R"({"Loop":{"body":null,"collection":null}})"},
      {zorvik::SwitchData{"x", json::array({1})}, R"({"Switch":{"cases":[1],"condition":"x"}})"},
      {zorvik::WhileData{std::vector<std::string>{"a", "b"}}, R"({"While":{"body":["a","b"]}})"},
      {zorvik::WhileData{std::vector<std::string>{}}, R"({"While":{"body":[]}})"},
      {zorvik::WhileData{}, R"({"While":{"body":null}})"},
      {zorvik::DataData{json{{"tag", "v"}}}, R"({"Data":{"value":{"tag":"v"}}})"},
      {zorvik::DataData{}, R"({"Data":{"value":null}})"},
  };
  // Every case uses NodeType::Code whatever the variant, which works because the writer takes the
  // data as it is.
  for (const auto& c : cases) {
    const Node node = make_node("n", NodeType::Code, c.data);
    EXPECT_EQ(zorvik::node_to_json(node)["data"].dump(), c.expected);
  }
}

// The writer doesn't reconcile the kind with the data. Here a Loop kind carries Code data and both
// are written unchanged, along with a true _start and the parent "p".
TEST(NodeToJson, WritesTheKindAndTheDataVariantAsTheyAreEvenWhenTheyDisagree) {
  const Node node = make_node("n", NodeType::Loop, zorvik::CodeData{"x"}, true, "p");
  const json out = zorvik::node_to_json(node);
  EXPECT_EQ(out["node_type"], "Loop");
  EXPECT_TRUE(out["data"].contains("Code"));
  EXPECT_EQ(out["_start"], true);
  EXPECT_EQ(out["parent"], "p");
}

// An empty list gives an empty array, not null. Elements keep list order, not id order, since "b"
// comes before "a".
TEST(NodesToJson, WritesOneElementPerNodeInListOrder) {
  EXPECT_EQ(zorvik::nodes_to_json({}), json::array());
  const std::vector<Node> nodes = {make_node("b", NodeType::Code, zorvik::CodeData{}),
                                   make_node("a", NodeType::Data, zorvik::DataData{})};
  const json out = zorvik::nodes_to_json(nodes);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["id"], "b");
  EXPECT_EQ(out[1]["id"], "a");
  // Each element is exactly what node_to_json writes for that node alone.
  EXPECT_EQ(out[1], zorvik::node_to_json(nodes[1]));
}

// ---- Round trip ----

TEST(NodeRoundTrip, ReadsBackAnEqualNodeForEveryVariant) {
  const std::vector<Node> nodes = {
      make_node("c", NodeType::Code, zorvik::CodeData{"def main():\n  return \"\\u00e9\""}, true),
      make_node("c0", NodeType::Code, zorvik::CodeData{""}, false, ""),
      make_node("t", NodeType::Transform,
                zorvik::TransformData{"string", "number", json{{"a", 1}}, "x + 1"}, false, "loop1"),
      make_node("t0", NodeType::Transform, zorvik::TransformData{}),
      make_node("l", NodeType::Loop, zorvik::LoopData{"[1,2]", json{{"id", "b"}}}),
      make_node("l0", NodeType::Loop, zorvik::LoopData{}),
      make_node("s", NodeType::Switch, zorvik::SwitchData{"k", json{{"1", json::array()}}}),
      make_node("w", NodeType::While, zorvik::WhileData{std::vector<std::string>{"a", "b"}}),
      make_node("w0", NodeType::While, zorvik::WhileData{std::vector<std::string>{}}),
      make_node("w1", NodeType::While, zorvik::WhileData{}),
      make_node("d", NodeType::Data, zorvik::DataData{json{{"tag", "v"}, {"n", 1.5}}}),
      make_node("d0", NodeType::Data, zorvik::DataData{json(false)}),
      make_node("mixed", NodeType::Switch, zorvik::DataData{json(3)}),
  };
  // The trace adds the node id to any failure message, so a failing variant can be picked out of
  // the loop.
  for (const auto& node : nodes) {
    SCOPED_TRACE(node.id);
    EXPECT_EQ(read_ok(zorvik::node_to_json(node)), node);
  }
}

// A JSON field holding null is written as null, and the reader turns null into an absent value.
// Such a node doesn't compare equal after the round trip, which is why it has its own test.
TEST(NodeRoundTrip, AJsonValueFieldHoldingNullComesBackAbsent) {
  // Shown for both a Data value and a Loop body.
  const Node node = make_node("d", NodeType::Data, zorvik::DataData{json(nullptr)});
  const Node back = read_ok(zorvik::node_to_json(node));
  EXPECT_EQ(std::get<zorvik::DataData>(back.data).value, std::nullopt);

  const Node loop = make_node("l", NodeType::Loop, zorvik::LoopData{"c", json(nullptr)});
  EXPECT_EQ(std::get<zorvik::LoopData>(read_ok(zorvik::node_to_json(loop)).data).body,
            std::nullopt);
}

// ---- Reading what the writer never produces ----

TEST(NodeFromJson, AMissingParentReadsLikeANullOne) {
  // The base omits parent entirely, and _start is true so that the default for _start isn't what
  // makes the two reads equal.
  const json base = json::parse(
      R"({"id":"a","node_type":"Code","label":"","data":{"Code":{"code":"x"}},"_start":true})");
  json with_null = base;
  with_null["parent"] = nullptr;
  const Node missing = read_ok(base);
  EXPECT_EQ(missing.parent, std::nullopt);
  EXPECT_EQ(missing, read_ok(with_null));
}

// The array holds id, node_type, label, data, _start and parent in that order. Parent must be
// present, even as null; the array_without_parent error case below shows this.
TEST(NodeFromJson, ReadsTheSixElementArrayForm) {
  const Node node =
      read_ok(json::parse(R"(["a", "Data", "lbl", {"Data": {"value": null}}, true, null])"));
  EXPECT_EQ(node.id, "a");
  EXPECT_EQ(node.node_type, NodeType::Data);
  EXPECT_EQ(node.label, "lbl");
  EXPECT_EQ(node.data, zorvik::NodeData(zorvik::DataData{}));
  EXPECT_TRUE(node._start);
  EXPECT_EQ(node.parent, std::nullopt);

  const Node with_parent =
      read_ok(json::parse(R"(["b", "Code", "", {"Code": {"code": ""}}, false, "p"])"));
  EXPECT_EQ(with_parent.parent, "p");
}

// The reader ignores unknown members at the top level and inside the variant. Names are matched by
// exact case, so "Parent", "Mapping" and "code" inside Transform are ignored as well.
TEST(NodeFromJson, IgnoresMembersOfOtherNames) {
  const Node plain = read_ok(json::parse(
      R"({"id":"a","node_type":"Transform","label":"L","data":{"Transform":{"to_type":"number"}},"_start":false})"));
  const Node extra = read_ok(json::parse(
      R"({"id":"a","node_type":"Transform","label":"L","position":{"x":1},"Parent":5,)"
      R"("data":{"Transform":{"to_type":"number","code":5,"Mapping":1}},"_start":false})"));
  EXPECT_EQ(plain, extra);
}

// A kind is accepted as a one-key object whose value is null. The empty While object reads as
// WhileData with an absent body.
TEST(NodeFromJson, AcceptsTheKindAsASingleMemberObjectWithNull) {
  const Node node = read_ok(json::parse(
      R"({"id":"a","node_type":{"While":null},"label":"","data":{"While":{}},"_start":false})"));
  EXPECT_EQ(node.node_type, NodeType::While);
  EXPECT_EQ(node.data, zorvik::NodeData(zorvik::WhileData{}));
}

// The reader, like the writer, keeps the kind and the data apart and doesn't check that they
// agree.
TEST(NodeFromJson, KeepsAKindThatDisagreesWithTheData) {
  const Node node = read_ok(json::parse(
      R"({"id":"a","node_type":"Loop","label":"","data":{"Code":{"code":"x"}},"_start":false})"));
  EXPECT_EQ(node.node_type, NodeType::Loop);
  EXPECT_EQ(node.data, zorvik::NodeData(zorvik::CodeData{"x"}));
}

// cases takes a plain string as its JSON value. A null condition reads as absent rather than
// failing.
TEST(NodeFromJson, TakesAnyNonNullValueForJsonValueFields) {
  const Node node = read_ok(json::parse(
      R"({"id":"a","node_type":"Switch","label":"","data":{"Switch":{"cases":"text","condition":null}},"_start":false})"));
  const auto& data = std::get<zorvik::SwitchData>(node.data);
  EXPECT_EQ(data.cases, json("text"));
  EXPECT_EQ(data.condition, std::nullopt);
}

// ---- Reading errors ----

struct ErrorCase {
  const char* name;
  const char* input;
  const char* error;
};

// gtest calls this to print a parameter, so a failing case is shown by its name and not by its raw
// bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class NodeFromJsonError : public testing::TestWithParam<ErrorCase> {};

// Every input is valid JSON, so json::parse succeeds and only node_from_json can fail. The ASSERT
// stops the test before error() is read from a successful result.
TEST_P(NodeFromJsonError, FailsWithTheReadersText) {
  const auto result = zorvik::node_from_json(json::parse(GetParam().input));
  ASSERT_FALSE(result) << GetParam().input;
  EXPECT_EQ(result.error(), GetParam().error);
}

// The same text is expected wherever the lower-case name turns up: as the kind string, as the key
// of a kind object, or as a data name.
constexpr const char* kUnknownCode =
    "unknown variant `code`, expected one of `Code`, `Transform`, `Loop`, `Switch`, `While`, "
    "`Data`";

// A node that is valid but for the member spliced in by the case.
#define NODE_WITH(members) \
  "{\"id\":\"a\",\"node_type\":\"Code\",\"label\":\"\",\"_start\":false," members "}"
// This variant adds a valid Code data member, so the member the case splices in is the only fault.
// NODE_WITH is used directly when the case supplies the data itself.
#define CODE_NODE_WITH(members) NODE_WITH("\"data\":{\"Code\":{\"code\":\"\"}}," members)

// The top-level value must be an object or an array. For an array, a wrong length is reported as
// "with 6 elements" when it is too short and as "fewer elements" when it is too long.
INSTANTIATE_TEST_SUITE_P(
    Shape, NodeFromJsonError,
    testing::Values(
        ErrorCase{"integer", "5", "invalid type: integer `5`, expected struct Node"},
        ErrorCase{"negative", "-5", "invalid type: integer `-5`, expected struct Node"},
        ErrorCase{"float", "1.5", "invalid type: floating point `1.5`, expected struct Node"},
        ErrorCase{"string", R"("abc")", R"(invalid type: string "abc", expected struct Node)"},
        ErrorCase{"escaped_string", R"("a\"b\n")",
                  R"(invalid type: string "a\"b\n", expected struct Node)"},
        ErrorCase{"null", "null", "invalid type: null, expected struct Node"},
        ErrorCase{"boolean", "true", "invalid type: boolean `true`, expected struct Node"},
        ErrorCase{"empty_array", "[]", "invalid length 0, expected struct Node with 6 elements"},
        ErrorCase{"short_array", R"(["a", "Code", "l"])",
                  "invalid length 3, expected struct Node with 6 elements"},
        ErrorCase{"array_without_parent", R"(["a", "Code", "l", {"Code": {"code": ""}}, true])",
                  "invalid length 5, expected struct Node with 6 elements"},
        ErrorCase{"long_array", R"(["a", "Code", "l", {"Code": {"code": ""}}, true, null, 1])",
                  "invalid length 7, expected fewer elements in array"},
        // Elements are read in order, so a bad element is reported before the length.
        ErrorCase{"bad_element_before_length", R"([5])",
                  "invalid type: integer `5`, expected a string"},
        ErrorCase{"bad_element_in_long_array",
                  R"(["a", "Code", "l", {"Code": {"code": ""}}, "yes", null, 1])",
                  R"(invalid type: string "yes", expected a boolean)"}),
    [](const auto& info) { return std::string(info.param.name); });

// When more than one field is missing, the reported one is the first in the order id, node_type,
// label, data, _start, whatever order the members appear in. Inside Code data only "code" counts,
// and a "Code" member with other names doesn't supply it.
INSTANTIATE_TEST_SUITE_P(
    MissingFields, NodeFromJsonError,
    testing::Values(
        ErrorCase{"empty_object", "{}", "missing field `id`"},
        ErrorCase{"only_id", R"({"id":"a"})", "missing field `node_type`"},
        ErrorCase{"no_label",
                  R"({"id":"a","node_type":"Code","data":{"Code":{"code":""}},"_start":false})",
                  "missing field `label`"},
        ErrorCase{"no_data", R"({"id":"a","node_type":"Code","label":"","_start":false})",
                  "missing field `data`"},
        ErrorCase{"no_start",
                  R"({"id":"a","node_type":"Code","label":"","data":{"Code":{"code":""}}})",
                  "missing field `_start`"},
        ErrorCase{"first_in_field_order", R"({"label":"","_start":true})", "missing field `id`"},
        ErrorCase{"code_missing", NODE_WITH(R"("data":{"Code":{}})"), "missing field `code`"},
        ErrorCase{"code_missing_with_others", NODE_WITH(R"("data":{"Code":{"Code":"x","body":1}})"),
                  "missing field `code`"},
        // A member of the wrong type is reported before a missing one.
        ErrorCase{"type_error_first", R"({"id":5})",
                  "invalid type: integer `5`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// A kind must be an exact, case-sensitive name, either as a string or as the key of a one-key
// object whose value is null. Any other value in that object fails with "expected unit".
INSTANTIATE_TEST_SUITE_P(
    Kind, NodeFromJsonError,
    testing::Values(
        ErrorCase{
            "lower_case",
            R"({"id":"a","node_type":"code","label":"","data":{"Code":{"code":""}},"_start":false})",
            kUnknownCode},
        ErrorCase{
            "unknown_word",
            R"({"id":"a","node_type":"Python","label":"","data":{"Code":{"code":""}},"_start":false})",
            "unknown variant `Python`, expected one of `Code`, `Transform`, `Loop`, "
            "`Switch`, `While`, `Data`"},
        ErrorCase{
            "number",
            R"({"id":"a","node_type":1.5,"label":"","data":{"Code":{"code":""}},"_start":false})",
            "invalid type: floating point `1.5`, expected string or map"},
        ErrorCase{
            "null",
            R"({"id":"a","node_type":null,"label":"","data":{"Code":{"code":""}},"_start":false})",
            "invalid type: null, expected string or map"},
        ErrorCase{
            "empty_object",
            R"({"id":"a","node_type":{},"label":"","data":{"Code":{"code":""}},"_start":false})",
            "invalid value: map, expected map with a single key"},
        ErrorCase{
            "object_with_value",
            R"({"id":"a","node_type":{"Code":1},"label":"","data":{"Code":{"code":""}},"_start":false})",
            "invalid type: integer `1`, expected unit"},
        ErrorCase{
            "object_unknown_name",
            R"({"id":"a","node_type":{"code":null},"label":"","data":{"Code":{"code":""}},"_start":false})",
            kUnknownCode}),
    [](const auto& info) { return std::string(info.param.name); });

// Data must be an object with exactly one member whose value is an object. A bare string is
// matched as a name first, so a known name fails because it has no fields and an unknown one fails
// as an unknown variant.
INSTANTIATE_TEST_SUITE_P(
    Data, NodeFromJsonError,
    testing::Values(ErrorCase{"two_members", NODE_WITH(R"("data":{"Code":{"code":"x"},"Loop":{}})"),
                              "invalid value: map, expected map with a single key"},
                    ErrorCase{"no_member", NODE_WITH(R"("data":{})"),
                              "invalid value: map, expected map with a single key"},
                    ErrorCase{"bare_variant_name", NODE_WITH(R"("data":"Code")"),
                              "invalid type: unit variant, expected struct variant"},
                    ErrorCase{"bare_unknown_name", NODE_WITH(R"("data":"code")"), kUnknownCode},
                    ErrorCase{"lower_case_member", NODE_WITH(R"("data":{"code":{"code":"x"}})"),
                              kUnknownCode},
                    ErrorCase{"member_integer", NODE_WITH(R"("data":{"Code":5})"),
                              "invalid type: integer `5`, expected struct variant"},
                    ErrorCase{"member_null", NODE_WITH(R"("data":{"Data":null})"),
                              "invalid type: null, expected struct variant"},
                    ErrorCase{"member_array", NODE_WITH(R"("data":{"While":["a"]})"),
                              "invalid type: sequence, expected struct variant"},
                    ErrorCase{"member_string", NODE_WITH(R"("data":{"Loop":"x"})"),
                              R"(invalid type: string "x", expected struct variant)"},
                    ErrorCase{"number", NODE_WITH(R"("data":5)"),
                              "invalid type: integer `5`, expected string or map"},
                    ErrorCase{"boolean", NODE_WITH(R"("data":false)"),
                              "invalid type: boolean `false`, expected string or map"},
                    ErrorCase{"null", NODE_WITH(R"("data":null)"),
                              "invalid type: null, expected string or map"},
                    ErrorCase{"array", NODE_WITH(R"("data":[])"),
                              "invalid type: sequence, expected string or map"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each field's type is checked on its own. Parent accepts null but rejects numbers and objects,
// and every element of a While body must be a string, so the integer in the middle is reported.
INSTANTIATE_TEST_SUITE_P(
    MemberTypes, NodeFromJsonError,
    testing::Values(
        ErrorCase{
            "id_number",
            R"({"id":5,"node_type":"Code","label":"","data":{"Code":{"code":""}},"_start":false})",
            "invalid type: integer `5`, expected a string"},
        ErrorCase{
            "label_null",
            R"({"id":"a","node_type":"Code","label":null,"data":{"Code":{"code":""}},"_start":false})",
            "invalid type: null, expected a string"},
        ErrorCase{
            "start_string",
            R"({"id":"a","node_type":"Code","label":"","data":{"Code":{"code":""}},"_start":"true"})",
            R"(invalid type: string "true", expected a boolean)"},
        ErrorCase{
            "start_number",
            R"({"id":"a","node_type":"Code","label":"","data":{"Code":{"code":""}},"_start":1})",
            "invalid type: integer `1`, expected a boolean"},
        ErrorCase{"parent_number", CODE_NODE_WITH(R"("parent":-5)"),
                  "invalid type: integer `-5`, expected a string"},
        ErrorCase{"parent_object", CODE_NODE_WITH(R"("parent":{})"),
                  "invalid type: map, expected a string"},
        ErrorCase{"code_number", NODE_WITH(R"("data":{"Code":{"code":5}})"),
                  "invalid type: integer `5`, expected a string"},
        ErrorCase{"code_null", NODE_WITH(R"("data":{"Code":{"code":null}})"),
                  "invalid type: null, expected a string"},
        ErrorCase{"from_type_boolean", NODE_WITH(R"("data":{"Transform":{"from_type":true}})"),
                  "invalid type: boolean `true`, expected a string"},
        ErrorCase{"expression_array", NODE_WITH(R"("data":{"Transform":{"expression":[]}})"),
                  "invalid type: sequence, expected a string"},
        ErrorCase{"collection_number", NODE_WITH(R"("data":{"Loop":{"collection":2.5}})"),
                  "invalid type: floating point `2.5`, expected a string"},
        ErrorCase{"condition_object", NODE_WITH(R"("data":{"Switch":{"condition":{}}})"),
                  "invalid type: map, expected a string"},
        ErrorCase{"while_body_string", NODE_WITH(R"("data":{"While":{"body":"a"}})"),
                  R"(invalid type: string "a", expected a sequence)"},
        ErrorCase{"while_body_element", NODE_WITH(R"("data":{"While":{"body":["a",1,"b"]}})"),
                  "invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
