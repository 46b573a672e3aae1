// Starting and stopping runs, and a run of every node kind end to end.
#include "zorvik/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"

namespace zorvik {
namespace {

using namespace engine_test;

// A new engine is Initial, not Stopped, and owns no workers.
TEST_F(Engine, InitialStateHasNoRun) {
  EXPECT_EQ(state_of(*engine_), RunStateValue::Initial);
  EXPECT_EQ(worker_count(*engine_), 0u);
}

TEST_F(Engine, ZeroScriptsRunsAndStopsAtOnce) {
  const std::string id = write_project("zero", json{{"scripts", json::array()}});
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  // The run ends on its own, so waiting for the first stopped event is enough.
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:running", "engine_state:stopped"}));
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const std::string path = project_path(id);
  // Expected output: the path printed bare after "Starting engine", then resources, working
  // directory, graph path and interpreter, then "{}" because no script needs a dependency.
  EXPECT_EQ(lines_of(streams.out()),
            (std::vector<std::string>{
                "[ZorvikEngine] Logging initialized", "Starting engine", path,
                "[ZorvikEngine] System resources check (stub)",
                "[ZorvikEngine] Working directory: /tmp/zorvik_run_" + id,
                "[ZorvikEngine] Running graph from: " + path,
                "[ZorvikEngine] Using bundled Python at: " + PythonHome::interpreter(),
                "[ZorvikEngine] Dependencies found: {}"}));
  EXPECT_EQ(streams.err(), "");
  // The working directory is still there after the run ends.
  EXPECT_TRUE(fs::is_directory("/tmp/zorvik_run_" + id));
}

TEST_F(Engine, TwoScriptsAreNumberedInOrder) {
  const std::string id =
      write_project("two", project_of({three_node_script("one"), three_node_script("two")}));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  const auto lines = lines_of(streams.out());
  const auto first = std::find(lines.begin(), lines.end(), "[ZorvikEngine] Script 1:");
  const auto second = std::find(lines.begin(), lines.end(), "[ZorvikEngine] Script 2:");
  ASSERT_NE(first, lines.end()) << streams.out();
  ASSERT_NE(second, lines.end()) << streams.out();
  // Comparing the iterators checks that headings are numbered from 1 in the project's order.
  EXPECT_LT(first, second);
  // Each script wrote its own order and its three report lines, each line whole.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Execution order: [\"t\", \"d\", \"u\"]"), 2);
  for (const char* node : {"    Node t: ", "    Node d: ", "    Node u: "}) {
    // rfind with position 0 only matches at the start of a line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(node, 0) == 0; }),
              2)
        << node << "\n"
        << streams.out();
  }
  const auto tags = recorder_->payloads("record");
  // One record payload per script, each from that script's Data node.
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(events().front(), "engine_state:running");
  EXPECT_EQ(events().back(), "engine_state:stopped");
}

TEST_F(Engine, StopDuringRunSendsStoppedTwiceAfterEveryWorkerEnded) {
  const std::string id = write_project("stop", project_of({three_node_script("s")}));
  std::promise<void> emitted;
  // The project has one Data node, so the promise is set exactly once, on the first record emit.
  on_record(*recorder_, [&](const json&) { emitted.set_value(); });
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  emitted.get_future().wait();  // the worker is inside the Data node

  stop_engine(*engine_, app());
  // The worker has written its report before stop_engine came back.
  EXPECT_EQ(worker_count(*engine_), 0u);
  // A snapshot of the events at the moment stop_engine returned.
  const auto when_stopped = recorder_->events();
  EXPECT_GE(count_stopped(when_stopped), 1u);
  // A second stopped event follows later, so the run ends with two stopped events in all.
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();

  EXPECT_TRUE(has_line(streams.out(), "[ZorvikEngine] Stopping engine"));
  // The Data node still finished with an output, although the stop came while it was emitting.
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node d: output=Some(")) << streams.out();
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const auto names = events();
  EXPECT_EQ(names, (std::vector<std::string>{"engine_state:running", "record",
                                             "engine_state:stopped", "engine_state:stopped"}));
}

// A project with every node kind, run end to end as the page would start it.
TEST_F(Engine, EveryKindProjectRunsEndToEnd) {
  const std::string id = id_for("every-kind");
  fs::create_directories(data_dir_ / "projects");
  // copy_file does not create parent folders, so the projects directory is made first.
  fs::copy_file(fs::path(KELVO_FIXTURES_DIR) / "engine" / "every_kind.kelvo.json",
                project_path(id));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  EXPECT_EQ(events(),
            (std::vector<std::string>{"engine_state:running", "record", "engine_state:stopped"}));
  const auto records = recorder_->payloads("record");
  ASSERT_EQ(records.size(), 1u);
  // The value arrives as the double 42.0.
  EXPECT_EQ(records[0], (json{{"tag", "answer"}, {"value", 42.0}}));
  EXPECT_EQ(streams.err(), "");

  const std::string& out = streams.out();
  // The one dependency, json, is found and then skipped as part of the standard library.
  for (const char* line :
       {"[ZorvikEngine] Dependencies found: {\"json\"}",
        "[ZorvikEngine] Skipping stdlib package: json", "[ZorvikEngine] Script 1:"})
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  // Only the start of the order is pinned; the nodes after "back" may follow in any order.
  EXPECT_TRUE(
      has_line_starting(out, "  Execution order: [\"gen\", \"double\", \"text\", \"back\", "))
      << out;

  // Every listed node reports None for all three resource fields.
  const std::string none = " exit_code=None max_mem_kb=None cpu_time_sec=None";
  const std::map<std::string, std::string> outputs = {
      {"gen", "Number(21)"},
      {"double", "Number(42)"},
      {"text", "String(\"42\")"},
      {"back", "Number(42.0)"},
      {"choose", "String(\"42\")"},
      {"each",
       "Array [Object {\"error\": Null, \"output\": String(\"1\")}, Object {\"error\": Null, "
       "\"output\": String(\"2\")}]"},
      {"again",
       "Array [Object {\"error\": Null, \"iteration\": Number(0), \"output\": "
       "Bool(false)}]"},
      {"publish", "Number(42.0)"}};
  for (const auto& [node, output] : outputs) {
    const std::string line = "    Node " + node + ": output=Some(" + output + ") error=None" + none;
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  }
  // The While node's body node prints no report line of its own.
  EXPECT_FALSE(has_line_starting(out, "    Node again_body: ")) << out;

  // The timestamp is UTC with a "+00:00" offset, and a fraction of 3, 6 or 9 digits or none.
  const std::regex data_line(
      R"(\[ZorvikEngine\]\[DataNode\] Node 'publish' emitted data packet: 42\.0 at )"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  const auto lines = lines_of(out);
  // Exactly one line matches, so the publish node emitted one packet.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_match(l, data_line); }),
            1)
      << out;
}

}  // namespace
}  // namespace zorvik
