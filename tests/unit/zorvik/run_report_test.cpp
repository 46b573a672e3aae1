/*
 * Checks the text notation used in run reports. format_value writes a JSON value as tagged
 * notation, and quote_text wraps text in double quotes with escapes. execution_order_line and
 * node_report_line build the indented report lines from those two helpers, so a change to either
 * helper also shows up in the line tests.
 */
#include "zorvik/run_report.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using nlohmann::json;

// One row of the value table: name becomes the test's suffix, value is formatted, and written is
// the exact text expected.
struct ValueCase {
  const char* name;
  json value;
  const char* written;
};

class ValueNotation : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueNotation, WritesTheValue) {
  EXPECT_EQ(format_value(GetParam().value), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueNotation,
    ::testing::Values(
        ValueCase{"null", nullptr, "Null"}, ValueCase{"true", true, "Bool(true)"},
        ValueCase{"false", false, "Bool(false)"}, ValueCase{"integer", 3, "Number(3)"},
        ValueCase{"negative", -17, "Number(-17)"},
        ValueCase{"unsigned", json(18446744073709551615ull), "Number(18446744073709551615)"},
        ValueCase{"float_whole", 3.0, "Number(3.0)"}, ValueCase{"float", 0.5, "Number(0.5)"},
        ValueCase{"string", "abc", "String(\"abc\")"},
        ValueCase{"string_escaped", "a\"b", "String(\"a\\\"b\")"},
        ValueCase{"empty_array", json::array(), "Array []"},
        ValueCase{"array", json::array({1, "x", nullptr}),
                  "Array [Number(1), String(\"x\"), Null]"},
        ValueCase{"empty_object", json::object(), "Object {}"},
        // Members come in key order whatever order they were built in.
        ValueCase{"object", json{{"b", true}, {"a", json::array({2})}},
                  "Object {\"a\": Array [Number(2)], \"b\": Bool(true)}"},
        ValueCase{"nested", json{{"k\n", json{{"x", nullptr}}}},
                  "Object {\"k\\n\": Object {\"x\": Null}}"}),
    [](const auto& info) { return std::string(info.param.name); });

// text is a std::string so that the nul row, built with an explicit length of 3, keeps its
// embedded zero byte.
struct EscapeCase {
  const char* name;
  std::string text;
  const char* quoted;
};

class TextEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscapes, QuotesTheText) { EXPECT_EQ(quote_text(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Table, TextEscapes,
    ::testing::Values(
        EscapeCase{"plain", "plain text", "\"plain text\""}, EscapeCase{"empty", "", "\"\""},
        EscapeCase{"backslash", "a\\b", "\"a\\\\b\""}, EscapeCase{"quote", "\"", "\"\\\"\""},
        EscapeCase{"tab", "\t", "\"\\t\""}, EscapeCase{"carriage_return", "\r", "\"\\r\""},
        EscapeCase{"line_feed", "a\nb", "\"a\\nb\""},
        EscapeCase{"nul", std::string("a\0b", 3), "\"a\\0b\""},
        EscapeCase{"single_quote_kept", "it's", "\"it's\""},
        EscapeCase{"other_control", "\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
        EscapeCase{"c1_control", "\xc2\x85", "\"\\u{85}\""},
        EscapeCase{"accented_kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        EscapeCase{"cjk_kept", "\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
        EscapeCase{"emoji_kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        EscapeCase{"no_break_space", "\xc2\xa0", "\"\\u{a0}\""},
        EscapeCase{"zero_width_space", "\xe2\x80\x8b", "\"\\u{200b}\""},
        EscapeCase{"line_separator", "\xe2\x80\xa8", "\"\\u{2028}\""},
        EscapeCase{"byte_order_mark", "\xef\xbb\xbf", "\"\\u{feff}\""},
        EscapeCase{"private_use", "\xee\x80\x80", "\"\\u{e000}\""},
        EscapeCase{"unassigned", "\xcd\xb8", "\"\\u{378}\""},
        // Bytes that are no UTF-8 read as the replacement character, which is printable.
        EscapeCase{"invalid_utf8",
                   "a\xff"
                   "b",
                   "\"a\xef\xbf\xbd"
                   "b\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids are quoted with the same escapes and joined by comma and space; an empty list still prints
// the brackets.
TEST(ExecutionOrderLine, ListsQuotedIds) {
  EXPECT_EQ(execution_order_line({}), "  Execution order: []");
  EXPECT_EQ(execution_order_line({"a", "b\"c"}), "  Execution order: [\"a\", \"b\\\"c\"]");
}

// A NodeResult with only output set prints Some(...) around the format_value text, and None for
// the four other fields.
TEST(NodeReportLine, OutputOnly) {
  NodeResult result;
  result.output = 3;
  EXPECT_EQ(node_report_line("n1", result),
            "    Node n1: output=Some(Number(3)) error=None exit_code=None max_mem_kb=None "
            "cpu_time_sec=None");
}

TEST(NodeReportLine, ErrorAndOutputTogether) {
  NodeResult result;
  result.output = json::array({json{{"error", nullptr}, {"iteration", 0}}});
  result.error = "Execution stopped by user";
  EXPECT_EQ(node_report_line("w", result),
            "    Node w: output=Some(Array [Object {\"error\": Null, \"iteration\": Number(0)}]) "
            "error=Some(\"Execution stopped by user\") exit_code=None max_mem_kb=None "
            "cpu_time_sec=None");
}

TEST(NodeReportLine, NeitherOutputNorError) {
  EXPECT_EQ(node_report_line("d", NodeResult{}),
            "    Node d: output=None error=None exit_code=None max_mem_kb=None cpu_time_sec=None");
}

// The id goes into the line as it is, quotes and all, while the error text is quoted and its line
// feed escaped.
TEST(NodeReportLine, IdIsWrittenUnchanged) {
  NodeResult result;
  result.error = "line 1\nline 2";
  EXPECT_EQ(node_report_line("odd \"id\"", result),
            "    Node odd \"id\": output=None error=Some(\"line 1\\nline 2\") exit_code=None "
            "max_mem_kb=None cpu_time_sec=None");
}

}  // namespace
}  // namespace zorvik
