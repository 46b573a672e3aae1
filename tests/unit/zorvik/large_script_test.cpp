// Large mixed scripts against a report and events kept as fixtures: every line and every event
// must match, so any change in what the engine writes or sends while it runs nodes shows here.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/large_script.hpp"
#include "support/recording_app.hpp"
#include "support/stream_capture.hpp"
#include "zorvik/script_worker.hpp"

namespace zorvik {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Case {
  const char* golden;
  int blocks;
  std::uint32_t seed;
  bool list_output;  // a node that outputs the node list itself
};

// The thread's whole output and the events it sent, one line each.
std::string run_recorded(const Case& c) {
  Script script = testing_support::LargeScript::build(c.blocks, c.seed);
  const std::string first = "b0_lw";  // the first top-level node
  Node data{"data_out", NodeType::Data, "data", DataData{nlohmann::json{{"tag", "big"}}},
            false,      std::nullopt};
  script.edges.push_back({script.nodes.back().id, data.id});
  script.nodes.push_back(std::move(data));
  ParamMap params{{"data_out", {{"input", first}}}};
  if (c.list_output) {
    script.nodes.push_back(
        Node{"list", NodeType::Transform, "__nodes", TransformData{}, true, std::nullopt});
  }

  auto [recorder, app] = testing_support::RecordingApp::make();
  auto state = std::make_shared<RunState>();
  state->value = RunStateValue::Running;
  testing_support::StreamCapture captured(STDOUT_FILENO);
  run_script_thread(std::move(script), params, app, state);
  std::string out = captured.take();
  // The Data node's line carries the time of day.
  std::string report;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[ZorvikEngine][DataNode]", 0) == 0) line = line.substr(0, line.rfind(" at "));
    report += line + "\n";
  }
  for (const auto& event : recorder->events())
    report += "event " + event.name + " " + event.payload.dump() + "\n";
  return report;
}

TEST(LargeScript, RunsAsRecorded) {
  const Case cases[] = {
      {"large_script_report.txt", 80, 7, false},
      {"large_script_list_report.txt", 3, 11, true},
  };
  for (const auto& c : cases) {
    const std::string path = std::string(KELVO_FIXTURES_DIR) + "/engine/" + c.golden;
    const std::string report = run_recorded(c);
    if (std::getenv("KELVO_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << report;
      continue;
    }
    const std::string expected = read_text(path);
    ASSERT_FALSE(expected.empty()) << path;
    EXPECT_TRUE(report == expected)
        << c.golden << " differs; first difference at byte "
        << std::mismatch(report.begin(), report.end(), expected.begin(), expected.end()).first -
               report.begin();
  }
}

}  // namespace
}  // namespace zorvik
