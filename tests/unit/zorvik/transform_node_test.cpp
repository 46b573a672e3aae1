/*
 * Tests the Transform node handler, which reads the context entry under the node's label and
 * converts it from one type name to another. Names are lower-cased by Unicode rules before
 * matching. Equal names pass the value through unchanged, known pairs convert, and any other pair
 * fails with the lower-cased names in the message. The table rows also check that the handler
 * leaves the context as it found it.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/node_run.hpp"
#include "zorvik/execute_node.hpp"

namespace {

using nlohmann::json;
using testing_support::make_node;
using testing_support::run_node;
using zorvik::HandlerResult;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::NodeType;
using zorvik::TransformData;

// The node's id is t1, and only the from and to type names of TransformData are set.
Node transform(std::optional<std::string> from, std::optional<std::string> to,
               std::string label = "in") {
  return make_node("t1", NodeType::Transform, std::move(label),
                   TransformData{std::move(from), std::move(to), std::nullopt, std::nullopt});
}

// A row expects success when output is set, and compares error only otherwise.
struct Case {
  std::optional<std::string> from;
  std::optional<std::string> to;
  json input;
  std::optional<json> output;  // expected output, or
  std::string error;           // the expected error
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.from.value_or("<none>") << " -> " << c.to.value_or("<none>") << " on " << c.input.dump();
}

class TransformRows : public ::testing::TestWithParam<Case> {};

TEST_P(TransformRows, ConvertsOrFails) {
  const Case& c = GetParam();
  // The input sits under in, the default label, so the handler finds it.
  NodeContext context{{"in", c.input}};
  HandlerResult result = run_node(transform(c.from, c.to), context);
  if (c.output) {
    EXPECT_FALSE(result.error) << *result.error;
    ASSERT_TRUE(result.output);
    EXPECT_EQ(*result.output, *c.output);
    // Same type too: 3.0 must not come back as the integer 3.
    EXPECT_EQ(result.output->dump(), c.output->dump());
  } else {
    EXPECT_FALSE(result.output);
    EXPECT_EQ(result.error.value_or("<no error>"), c.error);
  }
  // The handler writes nothing to the context.
  EXPECT_EQ(context, (NodeContext{{"in", c.input}}));
}

// Type names match case-insensitively, and so does the text read as a bool, but only an exact true
// or false with no spaces.
INSTANTIATE_TEST_SUITE_P(
    BoolAndString, TransformRows,
    ::testing::Values(
        Case{"bool", "string", true, json("true"), ""},
        Case{"Bool", "STRING", false, json("false"), ""},
        Case{"bool", "string", 1, std::nullopt, "Input is not a bool"},
        Case{"bool", "string", "true", std::nullopt, "Input is not a bool"},
        Case{"String", "BOOL", "TRUE", json(true), ""},
        Case{"string", "bool", "fAlSe", json(false), ""},
        Case{"string", "bool", " true", std::nullopt, "Input string is not a valid bool"},
        Case{"string", "bool", "yes", std::nullopt, "Input string is not a valid bool"},
        Case{"string", "bool", true, std::nullopt, "Input is not a string"}));

// String to number always yields a float, so "3" becomes 3.0. Exponents, a leading sign or dot,
// and underflow to zero are accepted. Infinity and NaN text, and overflow such as 1e400, become
// null. Spaces, hex, commas, repeated signs and empty text are rejected.
INSTANTIATE_TEST_SUITE_P(
    StringToNumber, TransformRows,
    ::testing::Values(
        Case{"string", "number", "1e3", json(1000.0), ""},
        Case{"string", "number", "3", json(3.0), ""}, Case{"string", "num", "-2.5", json(-2.5), ""},
        Case{"string", "NUM", "+0.25", json(0.25), ""},
        Case{"string", "number", ".5", json(0.5), ""},
        Case{"string", "number", "1E-2", json(0.01), ""},
        Case{"string", "number", "1e-400", json(0.0), ""},
        Case{"string", "number", "inf", json(nullptr), ""},
        Case{"string", "number", "-Infinity", json(nullptr), ""},
        Case{"string", "number", "NaN", json(nullptr), ""},
        Case{"string", "number", "1e400", json(nullptr), ""},
        Case{"string", "number", "abc", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", " 3", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", "3 ", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", "", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", "0x10", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", "+-1", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", "1,5", std::nullopt, "Input string is not a valid number"},
        Case{"string", "number", 3, std::nullopt, "Input is not a string"}));

// Numbers are written as plain decimals with no exponent, so 1e-7 gives 0.0000001 and an integral
// float loses its .0. The largest unsigned 64-bit value goes through a double and comes out as
// 18446744073709551616.
INSTANTIATE_TEST_SUITE_P(
    NumberToString, TransformRows,
    ::testing::Values(Case{"number", "string", 3, json("3"), ""},
                      Case{"number", "string", 3.0, json("3"), ""},
                      Case{"num", "string", 0.5, json("0.5"), ""},
                      Case{"number", "string", -2.25, json("-2.25"), ""},
                      Case{"number", "string", 0.1, json("0.1"), ""},
                      Case{"number", "string", 1e-7, json("0.0000001"), ""},
                      Case{"number", "string", 1e21, json("1000000000000000000000"), ""},
                      Case{"number", "string", 123456789.125, json("123456789.125"), ""},
                      // Above 2^53 the nearest double is written, not the exact integer.
                      Case{"number", "string", 9007199254740993, json("9007199254740992"), ""},
                      Case{"number", "string", 18446744073709551615u, json("18446744073709551616"),
                           ""},
                      Case{"number", "string", "3", std::nullopt, "Input is not a number"},
                      Case{"number", "string", true, std::nullopt, "Input is not a number"}));

// Equal names pass any value through, even unknown names such as foo. A missing name counts as
// empty, so two missing names pass, and a missing from leaves a double space in the message. num
// is accepted in place of number as a source or target, yet number to num fails, since it is
// neither an equal pair nor a known conversion.
INSTANTIATE_TEST_SUITE_P(
    SameAndUnsupported, TransformRows,
    ::testing::Values(
        Case{"foo", "foo", json{{"a", 1}}, json{{"a", 1}}, ""},
        Case{"FOO", "foo", json::array({1, "x"}), json::array({1, "x"}), ""},
        Case{"string", "string", 5, json(5), ""},
        Case{std::nullopt, std::nullopt, "x", json("x"), ""},
        Case{"", std::nullopt, 1.5, json(1.5), ""},
        Case{"number", "num", 1, std::nullopt, "Unsupported transform: number -> num"},
        Case{"num", "number", 1, std::nullopt, "Unsupported transform: num -> number"},
        Case{"Bool", "NUMBER", true, std::nullopt, "Unsupported transform: bool -> number"},
        Case{std::nullopt, "string", "x", std::nullopt, "Unsupported transform:  -> string"},
        // Names are lower-cased by Unicode rules, not only ASCII.
        Case{"ÄÖ", "äö", 5, json(5), ""},
        Case{"ΣTRING", "bool", "x", std::nullopt, "Unsupported transform: σtring -> bool"}));

// An entry keyed by the id t1 is not read; the handler looks only under the label lbl.
TEST(Transform, ReadsItsInputUnderTheLabelNotTheId) {
  NodeContext context{{"t1", "true"}};
  HandlerResult result = run_node(transform("string", "bool", "lbl"), context);
  EXPECT_EQ(result.error, "Input value for key 'lbl' not found in context");
  EXPECT_FALSE(result.output);
}

// The largest finite double becomes a 309-digit integer that reads back to the same value. The
// smallest subnormal becomes 0. followed by 323 zeros and a 5.
TEST(Transform, LongestNumbersAreWrittenWhole) {
  NodeContext context{{"in", 1.7976931348623157e308}};
  HandlerResult result = run_node(transform("number", "string"), context);
  ASSERT_TRUE(result.output);
  const std::string text = result.output->get<std::string>();
  EXPECT_EQ(text.size(), 309u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(std::stod(text), 1.7976931348623157e308);

  context["in"] = 5e-324;
  result = run_node(transform("number", "string"), context);
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.output->get<std::string>(), "0." + std::string(323, '0') + "5");
}

}  // namespace
