/*
 * Runs whole scripts through run_script and run_script_thread. run_script takes a Script, a
 * context, an app handle and a RunState, and returns one NodeResult per node it ran.
 * run_script_thread writes the execution order and one report line per result to standard output,
 * and sends failures to the page as run_error messages. The fixture drives both against a
 * RecordingApp, which keeps each sent payload, and a StreamCapture on stdout. Its scripts are
 * built from pass-through Transform nodes whose outputs show what each node read.
 */
#include "zorvik/script_worker.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/deep_json.hpp"
#include "support/recording_app.hpp"
#include "support/stream_capture.hpp"
#include "zorvik/node_serial.hpp"

namespace zorvik {
namespace {

using nlohmann::json;

// A Transform with no type names passes on the context entry under its label; with the label
// "__nodes" it outputs the node list itself, so each node shows what it saw.
Node pass(std::string id, std::string label, bool start = false,
          std::optional<std::string> parent = std::nullopt) {
  // Node fields in order: id, type, label, data, start flag and parent.
  return Node{std::move(id), NodeType::Transform, std::move(label), TransformData{},
              start,         std::move(parent)};
}

class ScriptWorker : public ::testing::Test {
 protected:
  // Sets the shared run_state first, since run_script looks at it before running anything.
  NodeResults run(const Script& script, RunStateValue state = RunStateValue::Running) {
    run_state.value = state;
    return run_script(script, {}, app, run_state);
  }

  // Runs the thread body on this thread and returns what it wrote.
  std::string thread_output(Script script) {
    auto shared = std::make_shared<RunState>();
    shared->value = RunStateValue::Running;
    testing_support::StreamCapture out(STDOUT_FILENO);
    run_script_thread(std::move(script), {}, app, shared);
    return out.take();
  }

  // Kept apart from app so that tests can read the payloads sent through it; the failure table
  // replaces both for each case.
  std::shared_ptr<testing_support::RecordingApp> recorder =
      std::make_shared<testing_support::RecordingApp>();
  shell::AppHandle app{recorder};
  RunState run_state;
};

TEST_F(ScriptWorker, EmptyScriptWritesAnEmptyOrderAndNoReport) {
  EXPECT_EQ(thread_output(Script{}), "  Execution order: []\n");
}

// Neither node is a start node, so nothing runs and both a and b get kNoStartNode as their error.
// The thread still prints the order and a line for each node.
TEST_F(ScriptWorker, WithoutStartNodeEveryNodeGetsTheError) {
  Script script{{pass("a", "__nodes"), pass("b", "a")}, {{"a", "b"}}};
  const NodeResults results = run(script);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& [id, result] : results) {
    EXPECT_EQ(result.error, std::optional<std::string>(kNoStartNode)) << id;
    EXPECT_FALSE(result.output) << id;
  }
  const std::string none = " exit_code=None max_mem_kb=None cpu_time_sec=None\n";
  EXPECT_EQ(thread_output(script),
            "  Execution order: [\"a\", \"b\"]\n"
            "    Node a: output=None error=Some(\"No starting node found in script\")" +
                none + "    Node b: output=None error=Some(\"No starting node found in script\")" +
                none);
}

TEST_F(ScriptWorker, CycleAnywhereStopsTheWholeScript) {
  // The cycle is not reachable from the start node; the script still does not run.
  Script script{{pass("a", "__nodes", true), pass("x", "y"), pass("y", "x")},
                {{"x", "y"}, {"y", "x"}}};
  // The thread checks the whole graph before printing anything, so the error line replaces even
  // the order line.
  EXPECT_EQ(thread_output(script), "  Error in graph: Cycle detected in node graph\n");
}

// c is neither a start node nor behind an edge from one, so it is sorted into the order but gets
// no result and no report line.
TEST_F(ScriptWorker, UnreachableNodeIsOrderedButNotRun) {
  Script script{{pass("a", "__nodes", true), pass("b", "a"), pass("c", "__nodes")}, {{"a", "b"}}};
  const NodeResults results = run(script);
  EXPECT_TRUE(results.count("a"));
  EXPECT_TRUE(results.count("b"));
  EXPECT_FALSE(results.count("c"));

  const std::string out = thread_output(script);
  EXPECT_NE(out.find("\"c\""), std::string::npos) << out;  // in the execution order
  EXPECT_NE(out.find("    Node a: "), std::string::npos) << out;
  EXPECT_NE(out.find("    Node b: "), std::string::npos) << out;
  EXPECT_EQ(out.find("    Node c: "), std::string::npos) << out;
}

// z is not reached, so the node list that a reads under "__nodes" holds only a and b, in the order
// they appear in the script.
TEST_F(ScriptWorker, NodeListHoldsTheReachableNodesInScriptOrder) {
  Script script{{pass("z", "__nodes"), pass("a", "__nodes", true), pass("b", "a")}, {{"a", "b"}}};
  const NodeResults results = run(script);
  ASSERT_TRUE(results.at("a").output);
  EXPECT_EQ(*results.at("a").output, nodes_to_json({script.nodes[1], script.nodes[2]}));
  // b read a's output from the context.
  EXPECT_EQ(results.at("b").output, results.at("a").output);
}

// A node whose parent is set is skipped. An empty string counts as no parent, so top runs on a's
// output.
TEST_F(ScriptWorker, NodeWithParentIsSkippedUnlessTheParentIsEmpty) {
  Script script{
      {pass("a", "__nodes", true), pass("inner", "a", false, "loop1"), pass("top", "a", false, "")},
      {{"a", "inner"}, {"a", "top"}}};
  const NodeResults results = run(script);
  EXPECT_FALSE(results.count("inner"));
  ASSERT_TRUE(results.count("top"));
  EXPECT_TRUE(results.at("top").output);
  EXPECT_FALSE(results.at("top").error);
}

// Outputs are stored under node ids. Since a failed, no entry "a" exists, and b fails in turn
// rather than being skipped.
TEST_F(ScriptWorker, FailedNodeDoesNotStopTheScript) {
  Script script{{pass("a", "missing", true), pass("b", "a")}, {{"a", "b"}}};
  const NodeResults results = run(script);
  EXPECT_EQ(results.at("a").error,
            std::optional<std::string>("Input value for key 'missing' not found in context"));
  EXPECT_EQ(results.at("b").error,
            std::optional<std::string>("Input value for key 'a' not found in context"));
  EXPECT_FALSE(results.at("b").output);
}

// What the page is told of a script's failures: once per failed node, or once for a script that
// cannot run at all.
TEST_F(ScriptWorker, FailuresAreSentAsRunErrors) {
  // whole_thread picks run_script_thread over run_script, because the thread's whole-graph check
  // is what reports the cycle case.
  struct Case {
    const char* name;
    Script script;
    bool whole_thread;
    std::vector<json> sent;
  };
  // In a node payload, node is the node's label and node_id is its id, as the first expected entry
  // shows with label missing and id a.
  const auto node_error = [](const char* node, const char* id, const char* error) {
    return json{
        {"kind", "node"}, {"script", "Bench"}, {"node", node}, {"node_id", id}, {"error", error}};
  };
  const auto script_error = [](const char* error) {
    return json{{"kind", "script"}, {"script", "Bench"}, {"error", error}};
  };
  // c is a second start node that succeeds, so it adds no payload. An edge into the unknown id
  // ghost makes the reached part unorderable, which is reported with the Topological sort error
  // prefix.
  const Case cases[] = {
      {"failed nodes",
       Script{{pass("a", "missing", true), pass("b", "a"), pass("c", "__nodes", true)},
              {{"a", "b"}}},
       false,
       {node_error("missing", "a", "Input value for key 'missing' not found in context"),
        node_error("a", "b", "Input value for key 'a' not found in context")}},
      {"no start node",
       Script{{pass("a", "__nodes"), pass("b", "a")}, {}},
       false,
       {script_error("No starting node found in script")}},
      {"reached part unorderable",
       Script{{pass("a", "__nodes", true)}, {{"a", "ghost"}}},
       false,
       {script_error("Topological sort error: Cycle detected in node graph")}},
      {"cycle",
       Script{{pass("x", "y", true), pass("y", "x")}, {{"x", "y"}, {"y", "x"}}},
       true,
       {script_error("Cycle detected in node graph")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder per case, with app rebuilt around it, so that payloads from earlier cases are
    // not compared again.
    recorder = std::make_shared<testing_support::RecordingApp>();
    app = shell::AppHandle(recorder);
    Script script = c.script;
    // The title becomes the payload's script field.
    script.title = "Bench";
    if (c.whole_thread)
      thread_output(std::move(script));
    else
      run(script);
    EXPECT_EQ(recorder->payloads("run_error"), c.sent);
  }
}

// c has edges from both start nodes and runs after both, so its read of a's output succeeds.
TEST_F(ScriptWorker, TwoStartNodesReachTheirCommonTarget) {
  Script script{{pass("a", "__nodes", true), pass("b", "__nodes", true), pass("c", "a")},
                {{"a", "c"}, {"b", "c"}}};
  const NodeResults results = run(script);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results.at("c").output);  // a had run before c
}

TEST_F(ScriptWorker, EdgesFromUnreachedNodesAreLeftOutOfTheRun) {
  // d is never reached; its edge into c must not hold c back.
  Script script{{pass("a", "__nodes", true), pass("b", "a"), pass("c", "b"), pass("d", "x")},
                {{"a", "b"}, {"b", "c"}, {"d", "c"}}};
  const NodeResults results = run(script);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results.at("c").error);
  EXPECT_TRUE(results.at("c").output);
  EXPECT_FALSE(results.count("d"));
}

// Only Running lets a run go ahead; Stopped and Initial both give an empty result.
TEST_F(ScriptWorker, RunThatIsNotRunningReturnsAtTheFirstCheck) {
  Script script{{pass("a", "__nodes", true)}, {}};
  EXPECT_TRUE(run(script, RunStateValue::Stopped).empty());
  EXPECT_TRUE(run(script, RunStateValue::Initial).empty());
  EXPECT_EQ(run(script, RunStateValue::Running).size(), 1u);
}

// A stopped run has no results, so it writes its order line but no node lines.
TEST_F(ScriptWorker, StoppedRunStillWritesTheOrder) {
  auto shared = std::make_shared<RunState>();
  shared->value = RunStateValue::Stopped;
  testing_support::StreamCapture out(STDOUT_FILENO);
  run_script_thread(Script{{pass("a", "__nodes", true)}, {}}, {}, app, shared);
  EXPECT_EQ(out.take(), "  Execution order: [\"a\"]\n");
}

// A value as deep as this one would overflow the stack of the report's writer, so the Loop
// refuses it and the report shows why.
TEST_F(ScriptWorker, DeepCollectionTextFailsItsNodeAndTheReportIsWritten) {
  const std::string text = testing_support::nested_arrays(30000);
  // The Loop data holds the collection text and the serialized body node.
  Node loop{"l",  NodeType::Loop, "", LoopData{text, node_to_json(pass("b", "item"))},
            true, std::nullopt};
  EXPECT_EQ(thread_output(Script{{loop}, {}}),
            "  Execution order: [\"l\"]\n"
            "    Node l: output=None error=Some(\"Failed to read collection '" +
                text +
                "': nesting depth exceeds the limit of 512\") exit_code=None max_mem_kb=None "
                "cpu_time_sec=None\n");
}

}  // namespace
}  // namespace zorvik
