// What the page is told of the nodes that fail in a run.
#include "zorvik/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_fixture.hpp"

namespace zorvik {
namespace {

using namespace engine_test;

// Builds one Code node of a script; `start` marks it as a start node, so it runs without an
// incoming edge.
json code_node(const std::string& id, const std::string& label, bool start,
               const std::string& code) {
  return {
      {"id", id}, {"type", "code"}, {"data", {{"label", label}, {"start", start}, {"code", code}}}};
}

// A Data node with a tag; the record it sends carries that tag and the value it receives.
json data_node(const std::string& id, const std::string& tag) {
  return {{"id", id}, {"type", "data"}, {"data", {{"label", id}, {"tag", tag}}}};
}

// Three start nodes: one raises, one fails as its module is read, one records.
TEST_F(Engine, EachFailedNodeIsSentOnceAndTheScriptGoesOn) {
  // "div" fails while main runs, "imp" fails as its module is read, and "ok" returns 7 along its
  // edge to "out".
  const std::string id = write_project(
      "raises", project_of({{{"title", "Bench"},
                             {"nodes",
                              {code_node("div", "Divide", true, "def main():\n    return 1 / 0\n"),
                               code_node("imp", "Import", true, "x = undefined_name\n"),
                               code_node("ok", "Fine", true, "def main():\n    return 7\n"),
                               data_node("out", "t")}},
                             {"edges", {{{"source", "ok"}, {"target", "out"}}}}}}));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  // Sorting by node_id makes the check independent of the order the errors arrive in.
  auto sent = recorder_->payloads("run_error");
  std::sort(sent.begin(), sent.end(), [](const json& a, const json& b) {
    return a.value("node_id", "") < b.value("node_id", "");
  });
  // "div" reports the Python exception's message, while "imp", which never reaches main, reports
  // "No output file produced".
  EXPECT_EQ(sent, (std::vector<json>{{{"kind", "node"},
                                      {"script", "Bench"},
                                      {"node", "Divide"},
                                      {"node_id", "div"},
                                      {"error", "division by zero"}},
                                     {{"kind", "node"},
                                      {"script", "Bench"},
                                      {"node", "Import"},
                                      {"node_id", "imp"},
                                      {"error", "No output file produced"}}}));
  // Nothing else changes: the failures do not stop the script, and the states are as before.
  auto names = events();
  // The five events are running, two run_error, one record and stopped.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names.front(), "engine_state:running");
  EXPECT_EQ(names.back(), "engine_state:stopped");
  EXPECT_EQ(std::count(names.begin(), names.end(), "run_error"), 2);
  // The healthy branch still delivers its value despite the other two failures.
  EXPECT_EQ(recorder_->payloads("record"), (std::vector<json>{{{"tag", "t"}, {"value", 7}}}));
  // Each failure is also logged on stderr by the Code node executor.
  EXPECT_TRUE(has_line_starting(streams.err(), "[ZorvikEngine][execute_code_node] Error: "));
}

// A node cut short by stop still reports an error in its output line, but no run_error reaches the
// page.
TEST_F(Engine, ANodeEndedByStopIsNoFailureToShow) {
  const fs::path marker = data_dir_ / "started";
  const std::string code = "import time\n\ndef main():\n    open(r'" + marker.string() +
                           "', 'w').close()\n    time.sleep(300)\n";
  const std::string id = write_project(
      "stopped", project_of({{{"title", "Bench"},
                              {"nodes", {code_node("sleeper", "Sleeper", true, code)}},
                              {"edges", json::array()}}}));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  // Polls for up to 60 seconds for the marker that main writes first, so the stop comes while the
  // node is sleeping.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(marker)) << "the Code node never started";
  stop_engine(*engine_, app());
  // The wait is for two "stopped" events, as in the other stop tests.
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node sleeper: output=None error=Some("));
  EXPECT_TRUE(recorder_->payloads("run_error").empty());
}

}  // namespace
}  // namespace zorvik
