/*
 * Tests the readers of project files. load_graph_file turns a file into one JSON value or an error
 * message. parse_scripts turns the "scripts" array into Script values with nodes and edges.
 * build_param_map maps each edge target's parameter names to their sources. read_project_graph
 * yields the results of all of these, plus scan_dependencies, without returning the document. The
 * readers are lenient: a value of the wrong type gives a default instead of an error. The last
 * part checks read_project_graph against the separate readers on the same files, including
 * duplicate keys and load failures, and requires equal results and identical error text.
 */
#include "zorvik/graph_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/deep_json.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/dependency.hpp"
#include "zorvik/graph_file_reference.hpp"
#include "zorvik/json_text.hpp"

namespace {

using nlohmann::json;
using namespace std::string_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zorvik::Edge;
using zorvik::Node;
using zorvik::NodeType;

// Paths under the "graph" folder of the fixtures directory.
std::string fixture(const std::string& name) {
  return std::string(KELVO_FIXTURES_DIR) + "/graph/" + name;
}

// Writes the bytes to a file of that name in dir and answers its path.
std::string write_file(const testing_support::TempDir& dir, const std::string& name,
                       const std::string& bytes) {
  const auto file = dir.path() / name;
  // Binary mode writes the bytes as given, NUL and CR included. The temporary stream closes at the
  // end of the statement, before the path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

// ---- load_graph_file ----

TEST(LoadGraphFile, ReadsTheDocumentWithMembersInKeyOrder) {
  // Members come back in sorted key order, as nlohmann::json's default object type keeps them.
  const auto result = zorvik::load_graph_file(fixture("two_scripts.kelvo.json"));
  ASSERT_TRUE(result) << result.error();
  const json& document = *result;
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "scripts", "title"}));
  EXPECT_EQ(document["scripts"].size(), 2u);
}

TEST(LoadGraphFile, AcceptsWhiteSpaceAroundTheValue) {
  const auto result = zorvik::load_graph_file(fixture("surrounded_by_white_space.json"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, json::parse(R"({"scripts": []})"));
}

// The message keeps the reader's wording but not the library's "[json.exception" prefix.
TEST(LoadGraphFile, RefusesTextAfterTheValue) {
  const auto result = zorvik::load_graph_file(fixture("two_values.json"));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr("expected end of input"));
  EXPECT_THAT(result.error(), Not(StartsWith("[json.exception")));
}

// Bytes that are not UTF-8 are reported with the offset of the first bad sequence.
TEST(LoadGraphFile, RefusesBytesThatAreNotUtf8) {
  const auto result = zorvik::load_graph_file(fixture("invalid_utf8.json"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "file does not contain valid UTF-8 (invalid byte sequence at offset 29)");
}

TEST(LoadGraphFile, ReportsTheFileSystemsMessage) {
  const testing_support::TempDir dir;
  // Neither may be read: the FIFO would wait for a writer, a device may never end.
  const auto fifo = dir.path() / "fifo.kelvo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device = dir.path() / "device.kelvo.json";
  std::filesystem::create_symlink("/dev/null", device);
  struct Case {
    std::string path;
    const char* error;
  };
  // Only the operating system's message is kept, without the path. An empty path and a path under
  // a missing folder give the same message as a missing file. A device link and a FIFO are refused
  // as not regular files before any read.
  const std::vector<Case> cases = {
      {(dir.path() / "missing.kelvo.json").string(), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
      {(dir.path() / "missing" / "x.json").string(), "No such file or directory"},
      {"", "No such file or directory"},
      {device.string(), "not a regular file"},
      {fifo.string(), "not a regular file"},
  };
  for (const auto& c : cases) {
    const auto result = zorvik::load_graph_file(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.error) << c.path;
  }
}

// Empty text, white space only, an unclosed object, a trailing comma, text after the value, a
// comment, single quotes and a cut-off literal all fail with a "parse error" message.
TEST(LoadGraphFile, ReportsTheJsonReadersMessageForTextThatIsNotOneValue) {
  const testing_support::TempDir dir;
  const std::vector<std::string> texts = {
      "", "   \n", "{", R"({"scripts": [1,]})", "{} x", "// comment\n{}", "{'a': 1}", "nul"};
  for (const auto& text : texts) {
    const auto result = zorvik::load_graph_file(write_file(dir, "f.json", text));
    ASSERT_FALSE(result) << text;
    EXPECT_THAT(result.error(), HasSubstr("parse error")) << text;
  }
}

// Any single JSON value passes this reader. The later readers decide what a document without a
// "scripts" array means.
TEST(LoadGraphFile, AcceptsAnySingleJsonValue) {
  const testing_support::TempDir dir;
  for (const std::string text : {"[]", "null", "5", R"("text")", R"({"a": "\u00e9"})"}) {
    const auto result = zorvik::load_graph_file(write_file(dir, "f.json", text));
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(*result, json::parse(text));
  }
}

// A leading byte order mark is not skipped, so the reader reports an invalid literal and shows the
// mark as <U+FEFF>.
TEST(LoadGraphFile, RefusesALeadingByteOrderMark) {
  const testing_support::TempDir dir;
  const auto result =
      zorvik::load_graph_file(write_file(dir, "bom.json", "\xEF\xBB\xBF{\"scripts\": []}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "syntax error while parsing value - invalid literal; last read: '<U+FEFF>'");
}

// The error of both readers of a project file, or "" when both read it.
std::string refusal_of_both(const testing_support::TempDir& dir, const std::string& text) {
  // Both readers get the same file and must agree on success, and on failure must give the same
  // text. That lets each case state one expected error for both.
  const std::string path = write_file(dir, "f.json", text);
  const auto document = zorvik::load_graph_file(path);
  const auto graph = zorvik::read_project_graph(path);
  EXPECT_EQ(static_cast<bool>(document), static_cast<bool>(graph));
  // If only the graph reader failed, the check above has already reported it, and its error is
  // returned so the case fails too.
  if (document) return graph ? "" : graph.error();
  EXPECT_EQ(graph ? "" : graph.error(), document.error());
  return document.error();
}

// Copying and writing a value recurse per level, so a document nests to a fixed depth.
TEST(LoadGraphFile, RefusesADocumentNestedDeeperThanTheLimit) {
  const testing_support::TempDir dir;
  // The expected message shows a limit of 512. An array nested exactly that deep passes, and one
  // more level fails in both readers.
  const std::size_t limit = zorvik::kMaxJsonDepth;
  // A Loop body deep inside a node object, where the project reader builds values whole.
  const auto in_node = [](std::size_t depth) {
    return R"({"scripts": [{"nodes": [{"type": "loop", "data": {"body": )" +
           testing_support::nested_arrays(depth - 6) + "}}]}]}";
  };
  const std::string too_deep = "nesting depth exceeds the limit of 512";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {testing_support::nested_arrays(limit), ""},
      {testing_support::nested_arrays(limit + 1), too_deep},
      {testing_support::nested_arrays(30000), too_deep},
      {in_node(limit), ""},
      {in_node(limit + 1), too_deep},
      {std::string(limit + 1, '[') + "}", too_deep},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of_both(dir, c.text), c.error) << c.text.size();
}

// The JSON reader takes a NUL byte as the end of its input.
TEST(LoadGraphFile, RefusesANulByteAfterTheValue) {
  const testing_support::TempDir dir;
  const std::string after =
      "syntax error while parsing value - unexpected '<U+0000>'; expected "
      "end of input";
  struct Case {
    std::string text;
    std::string error;
  };
  // The error gives the NUL's line and column, counted from 1. After the 15-character object, the
  // NUL sits in column 16, and after "5" it sits in column 2.
  const std::vector<Case> cases = {
      {"{\"scripts\": []}\0"s, "parse error at line 1, column 16: " + after},
      {"{\"scripts\": []}\n \0{\"scripts\": [1]}"s, "parse error at line 2, column 2: " + after},
      {"5\0"s, "parse error at line 1, column 2: " + after},
      // Before or inside the value the reader's own message stays.
      {"\0{}"s,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"[\"\0\"]"s,
       "parse error at line 1, column 3: syntax error while parsing value - invalid string: "
       "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"<U+0000>'"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of_both(dir, c.text), c.error) << c.text;
}

// ---- parse_scripts: the document and its scripts ----

TEST(ParseScripts, YieldsNoScriptWithoutAScriptsArray) {
  // Only an array under the exact key "scripts" of an object document yields scripts. A string
  // holding "[]" is not parsed again.
  for (const char* text : {"{}", R"({"scripts": {}})", R"({"scripts": null})",
                           R"({"scripts": "[]"})", "[]", "null", "5", R"({"Scripts": [{}]})"}) {
    EXPECT_TRUE(zorvik::parse_scripts(json::parse(text)).empty()) << text;
  }
}

// Each array element gives one Script, so indices match the file. A non-object element, or nodes
// and edges that are not arrays, give an empty Script.
TEST(ParseScripts, GivesEveryElementAScriptEvenWhenItIsNoObject) {
  const auto scripts = zorvik::parse_scripts(json::parse(
      R"({"scripts": [5, null, {}, {"nodes": {}, "edges": "x"}, {"nodes": [], "edges": []}]})"));
  ASSERT_EQ(scripts.size(), 5u);
  for (const auto& script : scripts) {
    EXPECT_TRUE(script.nodes.empty());
    EXPECT_TRUE(script.edges.empty());
  }
}

TEST(ParseScripts, ReadsAProjectFileWithTwoScripts) {
  const auto document = zorvik::load_graph_file(fixture("two_scripts.kelvo.json"));
  ASSERT_TRUE(document);
  const auto scripts = zorvik::parse_scripts(*document);
  ASSERT_EQ(scripts.size(), 2u);

  ASSERT_EQ(scripts[0].nodes.size(), 2u);
  const Node& read = scripts[0].nodes[0];
  EXPECT_EQ(read.id, "read");
  EXPECT_EQ(read.node_type, NodeType::Code);
  EXPECT_EQ(read.label, "Read voltage");
  // _start and label come from the node's data object, and parent stays empty when the key is
  // absent.
  EXPECT_TRUE(read._start);
  EXPECT_EQ(read.parent, std::nullopt);
  EXPECT_EQ(read.data, zorvik::NodeData(zorvik::CodeData{"def main():\n    return 3.3\n"}));
  const Node& publish = scripts[0].nodes[1];
  // A Data node's payload is its whole data object, label included.
  EXPECT_EQ(publish.node_type, NodeType::Data);
  EXPECT_EQ(
      publish.data,
      zorvik::NodeData(zorvik::DataData{json::parse(R"({"label": "Publish", "tag": "voltage"})")}));
  EXPECT_EQ(scripts[0].edges, (std::vector<Edge>{{"read", "shared"}}));

  ASSERT_EQ(scripts[1].nodes.size(), 2u);
  EXPECT_EQ(scripts[1].nodes[0].id, "limit");
  EXPECT_EQ(scripts[1].nodes[1].label, "Publish limit");
  EXPECT_EQ(scripts[1].edges, (std::vector<Edge>{{"limit", "shared"}}));
}

// ---- parse_scripts: one node ----

Node single_node(const std::string& node_text) {
  // The node text is wrapped in a one-script document. A parse that drops the node, or yields more
  // than one, records a failure and returns a default Node instead of indexing out of range.
  const auto scripts =
      zorvik::parse_scripts(json::parse(R"({"scripts": [{"nodes": [)" + node_text + "]}]}"));
  if (scripts.size() != 1 || scripts[0].nodes.size() != 1) {
    ADD_FAILURE() << "expected one node from " << node_text;
    return {};
  }
  return scripts[0].nodes[0];
}

struct KindCase {
  const char* name;
  const char* node;
  NodeType kind;
};

// gtest prints a case by its name through this overload instead of dumping the struct's bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class NodeKind : public testing::TestWithParam<KindCase> {};

// The kind comes from "type" compared after lower-casing. Anything that does not match, including
// a missing or non-string type, gives Code. The data variant's index must equal the NodeType
// value, so each kind gets its own data alternative.
TEST_P(NodeKind, IsFoundFromTheLowerCasedType) {
  const Node node = single_node(GetParam().node);
  EXPECT_EQ(node.node_type, GetParam().kind);
  EXPECT_EQ(node.data.index(), static_cast<size_t>(GetParam().kind));
}

// Blanks around the word, including a no-break space, keep it from matching, so such types fall
// back to Code.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeKind,
    testing::Values(KindCase{"lower", R"({"type": "while"})", NodeType::While},
                    KindCase{"capitalised", R"({"type": "While"})", NodeType::While},
                    KindCase{"upper", R"({"type": "TRANSFORM"})", NodeType::Transform},
                    KindCase{"mixed", R"({"type": "lOoP"})", NodeType::Loop},
                    KindCase{"switch", R"({"type": "Switch"})", NodeType::Switch},
                    KindCase{"data", R"({"type": "DATA"})", NodeType::Data},
                    KindCase{"code", R"({"type": "Code"})", NodeType::Code},
                    KindCase{"other_word", R"({"type": "python"})", NodeType::Code},
                    KindCase{"number", R"({"type": 3})", NodeType::Code},
                    KindCase{"null", R"({"type": null})", NodeType::Code},
                    KindCase{"missing", R"({})", NodeType::Code},
                    KindCase{"leading_blank", R"({"type": " while"})", NodeType::Code},
                    KindCase{"trailing_blank", R"({"type": "while "})", NodeType::Code},
                    KindCase{"trailing_nbsp", "{\"type\": \"data\u00a0\"}", NodeType::Code},
                    // U+0130 lower-cases to "i" with a combining dot, so this is no "while".
                    KindCase{"dotted_capital_i", "{\"type\": \"WH\u0130LE\"}", NodeType::Code},
                    // Fullwidth letters lower-case to fullwidth letters, not to ASCII.
                    KindCase{"fullwidth", "{\"type\": \"\uff24\uff21\uff34\uff21\"}",
                             NodeType::Code},
                    KindCase{"not_an_object", "5", NodeType::Code}),
    [](const auto& info) { return std::string(info.param.name); });

// id and parent are taken only when they are strings. label comes only from data, and only when it
// is a string. _start is true only for the JSON true inside data. Anything else gives a default,
// never an error. An empty parent string is kept, while a missing or non-string one stays empty.
TEST(ParseScriptsNode, ReadsTheCommonFieldsLeniently) {
  struct Case {
    const char* node;
    std::string id;
    std::string label;
    bool start;
    std::optional<std::string> parent;
  };
  const std::vector<Case> cases = {
      {R"({"id": "a", "parent": "w", "data": {"label": "L", "start": true}})", "a", "L", true, "w"},
      {R"({"id": "a", "parent": ""})", "a", "", false, ""},
      {R"({"id": 5, "parent": 5, "data": {"label": 5, "start": "true"}})", "", "", false,
       std::nullopt},
      {R"({"parent": null, "data": {"start": "false"}})", "", "", false, std::nullopt},
      {R"({"data": {"start": 1}})", "", "", false, std::nullopt},
      {R"({"data": {"start": false, "label": ""}})", "", "", false, std::nullopt},
      {R"({"label": "outside data", "start": true, "data": "x"})", "", "", false, std::nullopt},
      {R"([1, 2])", "", "", false, std::nullopt},
      {R"(null)", "", "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    const Node node = single_node(c.node);
    EXPECT_EQ(node.id, c.id);
    EXPECT_EQ(node.label, c.label);
    EXPECT_EQ(node._start, c.start);
    EXPECT_EQ(node.parent, c.parent);
  }
}

struct DataCase {
  const char* name;
  const char* node;
  zorvik::NodeData data;
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class NodeDataFromFile : public testing::TestWithParam<DataCase> {};

// Each kind reads only its own keys from data. Keys of other kinds, such as "code" in a transform,
// are ignored, and a node without a type reads its data as Code.
TEST_P(NodeDataFromFile, ReadsTheKeysOfTheNodesKind) {
  EXPECT_EQ(single_node(GetParam().node).data, GetParam().data);
}

// An explicit null in mapping, body, cases or a Data node's data is kept as a JSON null, distinct
// from a missing key. A While body needs an array and keeps only its string elements, so ["a", 1,
// null, "b"] gives a and b.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeDataFromFile,
    testing::Values(
        DataCase{"code", R"({"type": "code", "data": {"code": "x = 1"}})",
                 zorvik::CodeData{"x = 1"}},
        DataCase{"code_missing", R"({"type": "code", "data": {}})", zorvik::CodeData{""}},
        DataCase{"code_number", R"({"type": "code", "data": {"code": 5}})", zorvik::CodeData{""}},
        DataCase{"code_without_data", R"({"type": "code"})", zorvik::CodeData{""}},
        DataCase{"code_ignores_other_kinds_keys",
                 R"({"data": {"code": "c", "body": ["a"], "value": 1}})", zorvik::CodeData{"c"}},
        DataCase{"transform",
                 R"({"type": "transform", "data": {"from_type": "string", "to_type": "number",
                     "mapping": {"a": "b"}, "expression": "x * 2", "code": "ignored"}})",
                 zorvik::TransformData{"string", "number", json{{"a", "b"}}, "x * 2"}},
        DataCase{"transform_wrong_types",
                 R"({"type": "transform", "data": {"from_type": 1, "to_type": null,
                     "expression": false}})",
                 zorvik::TransformData{}},
        DataCase{"transform_null_mapping_is_present",
                 R"({"type": "transform", "data": {"mapping": null}})",
                 zorvik::TransformData{std::nullopt, std::nullopt, json(nullptr), std::nullopt}},
        DataCase{"loop",
                 R"({"type": "loop", "data": {"collection": "items", "body": {"id": "b"}}})",
                 zorvik::LoopData{"items", json{{"id", "b"}}}},
        DataCase{"loop_null_body_is_present", R"({"type": "loop", "data": {"body": null}})",
                 zorvik::LoopData{std::nullopt, json(nullptr)}},
        DataCase{"loop_missing_body", R"({"type": "loop", "data": {"collection": 5}})",
                 zorvik::LoopData{}},
        DataCase{"switch", R"({"type": "switch", "data": {"condition": "k", "cases": [1, 2]}})",
                 zorvik::SwitchData{"k", json::array({1, 2})}},
        DataCase{"switch_null_cases_is_present", R"({"type": "switch", "data": {"cases": null}})",
                 zorvik::SwitchData{std::nullopt, json(nullptr)}},
        DataCase{"switch_missing_cases", R"({"type": "switch", "data": {"condition": null}})",
                 zorvik::SwitchData{}},
        DataCase{"while_skips_non_strings",
                 R"({"type": "while", "data": {"body": ["a", 1, null, "b"]}})",
                 zorvik::WhileData{std::vector<std::string>{"a", "b"}}},
        DataCase{"while_empty_body_is_present", R"({"type": "while", "data": {"body": []}})",
                 zorvik::WhileData{std::vector<std::string>{}}},
        DataCase{"while_string_body", R"({"type": "while", "data": {"body": "a"}})",
                 zorvik::WhileData{}},
        DataCase{"while_null_body", R"({"type": "while", "data": {"body": null}})",
                 zorvik::WhileData{}},
        DataCase{"data_whole_object",
                 R"({"type": "data", "data": {"tag": "t", "label": "L", "start": true}})",
                 zorvik::DataData{json{{"tag", "t"}, {"label", "L"}, {"start", true}}}},
        DataCase{"data_null_is_present", R"({"type": "data", "data": null})",
                 zorvik::DataData{json(nullptr)}},
        DataCase{"data_number", R"({"type": "data", "data": 7})", zorvik::DataData{json(7)}},
        DataCase{"data_missing", R"({"type": "data"})", zorvik::DataData{}}),
    [](const auto& info) { return std::string(info.param.name); });

// Duplicate node ids are kept in file order. Edges are kept one per element, with "" for a missing
// or non-string end, even when the element is not an object.
TEST(ParseScriptsNode, KeepsNodesAndEdgesInFileOrder) {
  const auto scripts = zorvik::parse_scripts(json::parse(R"({"scripts": [{
      "nodes": [{"id": "z"}, {"id": "a"}, {"id": "m"}, {"id": "a"}],
      "edges": [{"source": "z", "target": "a"}, {"target": "m"}, 5,
                {"source": 1, "target": ["m"], "param": "x"}, {"source": "a", "target": ""}]}]})"));
  ASSERT_EQ(scripts.size(), 1u);
  std::vector<std::string> ids;
  for (const auto& node : scripts[0].nodes) ids.push_back(node.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "m", "a"}));
  EXPECT_EQ(scripts[0].edges,
            (std::vector<Edge>{{"z", "a"}, {"", "m"}, {"", ""}, {"", ""}, {"a", ""}}));
}

// ---- build_param_map ----

TEST(BuildParamMap, MapsEachTargetsParametersToTheirSources) {
  struct Case {
    const char* name;
    const char* document;
    zorvik::ParamMap expected;
  };
  const std::vector<Case> cases = {
      {"no_scripts", R"({"scripts": {}})", {}},
      {"not_an_object", "[]", {}},
      {"param_named",
       R"({"scripts": [{"edges": [{"source": "a", "target": "b", "param": "x"}]}]})",
       {{"b", {{"x", "a"}}}}},
      {"param_missing_is_input",
       R"({"scripts": [{"edges": [{"source": "a", "target": "b"}]}]})",
       {{"b", {{"input", "a"}}}}},
      {"param_number_is_input",
       R"({"scripts": [{"edges": [{"source": "a", "target": "b", "param": 2}]}]})",
       {{"b", {{"input", "a"}}}}},
      {"param_null_is_input",
       R"({"scripts": [{"edges": [{"source": "a", "target": "b", "param": null}]}]})",
       {{"b", {{"input", "a"}}}}},
      {"later_edge_wins",
       R"({"scripts": [{"edges": [{"source": "a", "target": "c", "param": "x"},
                                  {"source": "b", "target": "c", "param": "x"}]}]})",
       {{"c", {{"x", "b"}}}}},
      {"two_params",
       R"({"scripts": [{"edges": [{"source": "a", "target": "c", "param": "x"},
                                  {"source": "b", "target": "c"}]}]})",
       {{"c", {{"x", "a"}, {"input", "b"}}}}},
      {"ends_missing_or_not_text_are_skipped",
       R"({"scripts": [{"edges": [{"target": "c"}, {"source": "a"}, {"source": 1, "target": "c"},
                                  {"source": "a", "target": null}, 7]}]})",
       {}},
      {"empty_ends_count",
       R"({"scripts": [{"edges": [{"source": "", "target": ""}]}]})",
       {{"", {{"input", ""}}}}},
      {"scripts_share_one_map",
       R"({"scripts": [{"edges": [{"source": "a", "target": "s", "param": "x"}]},
                       {"edges": {}},
                       {"edges": [{"source": "b", "target": "s", "param": "y"},
                                  {"source": "c", "target": "s", "param": "x"}]}]})",
       {{"s", {{"x", "c"}, {"y", "b"}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvik::build_param_map(json::parse(c.document)), c.expected) << c.name;
  }
}

TEST(BuildParamMap, SharesTheInnerMapOfAnIdUsedInTwoScriptsOfAFile) {
  const auto document = zorvik::load_graph_file(fixture("two_scripts.kelvo.json"));
  ASSERT_TRUE(document);
  // Edges to "shared" from two scripts of the fixture, one under "input" and one under "limit",
  // end up in the single inner map for that id.
  const zorvik::ParamMap expected = {{"shared", {{"input", "read"}, {"limit", "limit"}}}};
  EXPECT_EQ(zorvik::build_param_map(*document), expected);
}

}  // namespace

// ---- read_project_graph: the document readers' results without the document ----

// What the readers of a whole document make of the file, or its error.
struct ReadFromDocument {
  std::string error;
  std::vector<zorvik::Script> scripts;
  zorvik::ParamMap params;
  zorvik::DependencySet dependencies;
};

ReadFromDocument read_from_document(const std::string& path) {
  ReadFromDocument read;
  const auto document = zorvik::load_graph_file(path);
  // The other readers need a document, so a failed load records only its message.
  if (!document) {
    read.error = document.error();
    return read;
  }
  const json& graph = *document;
  read.scripts = zorvik::parse_scripts(graph);
  read.params = zorvik::build_param_map(graph);
  read.dependencies = zorvik::scan_dependencies(graph);
  return read;
}

// read_project_graph must match the separate readers: the same error text on failure, and
// otherwise equal nodes and edges for each script, an equal parameter map and an equal dependency
// set. what labels each failure message.
void expect_same_reading(const std::string& path, const std::string& what) {
  const ReadFromDocument expected = read_from_document(path);
  const auto streamed = zorvik::read_project_graph(path);
  if (!expected.error.empty()) {
    ASSERT_FALSE(streamed) << what;
    EXPECT_EQ(streamed.error(), expected.error) << what;
    return;
  }
  ASSERT_TRUE(streamed) << what << ": " << streamed.error();
  const auto& graph = *streamed;
  ASSERT_EQ(graph.scripts.size(), expected.scripts.size()) << what;
  for (std::size_t i = 0; i < graph.scripts.size(); ++i) {
    // Scripts are compared one at a time, so a failure names the script's index.
    EXPECT_EQ(graph.scripts[i].nodes, expected.scripts[i].nodes) << what << ", script " << i;
    EXPECT_EQ(graph.scripts[i].edges, expected.scripts[i].edges) << what << ", script " << i;
  }
  EXPECT_EQ(graph.params, expected.params) << what;
  EXPECT_EQ(graph.dependencies, expected.dependencies) << what;
}

// The cases cover lenient shapes, duplicate members at each level, containers that only look like
// the ones read, every node kind, and load failures whose messages must pass through unchanged.
TEST(ReadProjectGraph, ReadsWhatTheDocumentReadersRead) {
  const std::string documents[] = {
      R"({"scripts": []})",
      "[]",
      "null",
      R"("scripts")",
      "5",
      R"({"scripts": {"nodes": [{"id": "a"}]}})",
      R"({"scripts": [1, "a", null, [], {}, {"nodes": {}, "edges": "x"}]})",
      // A member given twice counts once, with its last value, at every level.
      R"({"scripts": [{"nodes": [{"id": "a"}]}],
          "scripts": [{"nodes": [{"id": "b", "data": {"code": "import numpy"}}]}]})",
      R"({"scripts": [{"nodes": [{"id": "a", "data": {"code": "import x"}}], "nodes": 5,
                       "edges": [{"source": "a", "target": "b"}],
                       "edges": [{"source": "c", "target": "d", "param": "p"}]}]})",
      R"({"scripts": [{"nodes": [{"id": "a", "id": "b", "type": "while", "type": "data",
                                  "data": {"code": "import a"}, "data": {"code": "import b"}}]}],
          "scripts": 7})",
      R"({"scripts": [{"nodes": [{"id": "a", "data": {"code": "import a"}}],
                       "nodes": [{"id": "b", "data": {"code": "from b import c"}}]}]})",
      // Elements that are no objects, and containers that only look like the ones read.
      R"({"scripts": [{"nodes": [1, [2, {"id": "x"}], "x", null, true, -3.5e2]}]})",
      R"({"title": {"scripts": [{"nodes": [{"id": "x"}]}]}, "canvases": [{"nodes": [1]}],
          "scripts": [{"scripts": [{"nodes": [{"id": "q"}]}],
                       "nodes": [{"id": "a", "data": {"nodes": [{"id": "z"}], "edges": []}}],
                       "widgets": [[{"edges": [{"source": "s", "target": "t"}]}]]}]})",
      // Every kind with every payload, nested values and nulls included.
      R"({"scripts": [{"nodes": [
          {"id": "c", "type": "Code", "parent": "", "data": {"label": "L", "start": true,
           "code": "import os, requests\nfrom numpy.linalg import inv\n"}},
          {"id": "t", "type": "TRANSFORM", "data": {"from_type": "string", "to_type": 3,
           "mapping": {"b": [1, {"z": null, "a": [true, 1.5]}], "a": "x"}, "expression": "e"}},
          {"id": "l", "type": "loop", "data": {"collection": "[1,2]", "body": {"id": "lb",
           "node_type": "Transform", "data": {"Transform": {}}, "_start": false}}},
          {"id": "l2", "type": "loop", "data": {"body": null}},
          {"id": "s", "type": "switch", "data": {"condition": "x", "cases": [[1, 2], {"k": []}]}},
          {"id": "w", "type": "While", "data": {"body": ["a", 1, "b", null]}},
          {"id": "w2", "type": "while", "data": {"body": "a"}},
          {"id": "d", "type": "data", "data": {"tag": "t", "label": "l", "start": "true"}},
          {"id": "d2", "type": "data", "data": null},
          {"id": "d3", "type": "data"},
          {"id": "u", "type": " while", "data": {"start": 1, "label": 5}}],
        "edges": [{"source": "c", "target": "t"}, {"source": "t", "target": "d", "param": 4},
                  {"target": "d"}, {"source": "c", "target": "d", "param": "input"},
                  {"source": "c", "target": "w", "param": "p"}, 3, [], {"source": 1}]},
        {"nodes": [{"id": "c2", "data": {"code": "import ssl"}}],
         "edges": [{"source": "c2", "target": "w", "param": "p"},
                   {"source": "", "target": "", "param": ""}]}]})",
      // Errors: the reader's messages, unchanged.
      R"({"scripts": [})",
      R"({"scripts": []} x)",
      "",
      "   ",
      R"({"scripts": [{"nodes": [{"id": "a", "data": {"code": "x"}}]}]} {)",
      R"({"n": 1e999})",
      R"({"a": "\ud800"})",
      "\xEF\xBB\xBF{}",
      "{\"a\": \"\xC3\x28\"}",
  };
  testing_support::TempDir dir;
  int n = 0;
  for (const auto& text : documents) {
    // Each text gets its own numbered file, so no case reads another's bytes.
    const std::string path = write_file(dir, "doc" + std::to_string(n++) + ".json", text);
    expect_same_reading(path, text);
  }
  // The shared fixtures must read alike too, including the two that fail to load.
  for (const char* name : {"two_scripts.kelvo.json", "surrounded_by_white_space.json",
                           "two_values.json", "invalid_utf8.json"})
    expect_same_reading(fixture(name), name);
  expect_same_reading(std::string(KELVO_FIXTURES_DIR) + "/engine/every_kind.kelvo.json",
                      "every_kind");
  // A missing path and a folder fail before any reading, and both readers must report the same
  // file-system message.
  expect_same_reading((dir.path() / "missing.json").string(), "a missing file");
  expect_same_reading(dir.path().string(), "a directory");
}
