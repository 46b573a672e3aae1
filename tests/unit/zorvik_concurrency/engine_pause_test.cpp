// Pausing and continuing, with and without a run.
#include "zorvik/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"

namespace zorvik {
namespace {

using namespace engine_test;

// Stop has to wake a worker that is held at a pause; the run is paused from the first record
// callback, while it is under way.
TEST_F(Engine, PauseThenStopWakesThePausedWorker) {
  const std::string id = write_project("pause-stop", project_of({three_node_script("p")}));
  // The pause is requested from inside the record callback.
  on_record(*recorder_, [&](const json&) { pause_engine(*engine_, app()); });
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));
  // By the time "paused" has gone out, the engine's state reads Paused.
  EXPECT_EQ(state_of(*engine_), RunStateValue::Paused);

  stop_engine(*engine_, app());
  // The expected events hold two "stopped" entries, so the wait is for the second one.
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();

  EXPECT_EQ(events(),
            (std::vector<std::string>{"engine_state:running", "record", "engine_state:paused",
                                      "engine_state:stopped", "engine_state:stopped"}));
  // The pause came while d ran: d finished, u never started.
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node t: ")) << streams.out();
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node d: ")) << streams.out();
  EXPECT_FALSE(has_line_starting(streams.out(), "    Node u: ")) << streams.out();
  // Pausing during a run logs the same line as pausing without one.
  EXPECT_TRUE(has_line(streams.out(), "[ZorvikEngine] Pausing engine"));
}

// The second project has no scripts, so its run starts and stops without any node.
TEST_F(Engine, PauseThenStartEndsThePausedRunFirst) {
  const std::string first = write_project("pause-start", project_of({three_node_script("p")}));
  // An empty script list is enough for a run that only has to start and end.
  const std::string second = write_project("after", json{{"scripts", json::array()}});
  on_record(*recorder_, [&](const json&) { pause_engine(*engine_, app()); });
  CapturedStreams streams;
  start_engine(*engine_, app(), first);
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));

  // As normally, the first run's monitor already waits for its worker; a monitor later than
  // the next start would leave that start's run alone and report nothing.
  ASSERT_TRUE(wait_until_monitor_holds_list(*engine_));
  start_engine(*engine_, app(), second);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();

  // The old monitor's "stopped" comes before the new run's "running"; start never sends one.
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:running", "record",
                                                "engine_state:paused", "engine_state:stopped",
                                                "engine_state:running", "engine_state:stopped"}));
  // u never ran: the paused first run was ended, not continued.
  EXPECT_FALSE(has_line_starting(streams.out(), "    Node u: ")) << streams.out();
}

// Without a run, pause and continue only change the state and send their state events and log
// lines.
TEST_F(Engine, PauseAndContinueWithoutRun) {
  CapturedStreams streams;
  pause_engine(*engine_, app());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Paused);
  continue_engine(*engine_, app());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Running);
  streams.finish();
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:paused", "engine_state:running"}));
  EXPECT_EQ(lines_of(streams.out()),
            (std::vector<std::string>{"[ZorvikEngine] Pausing engine",
                                      "[ZorvikEngine] Continuing engine"}));
}

// A pause made before any run does not hold back the next start.
TEST_F(Engine, StartAfterPauseWithoutRunWorks) {
  const std::string id = write_project("after-pause", project_of({three_node_script("a")}));
  CapturedStreams streams;
  pause_engine(*engine_, app());
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();
  // The new run reports "running" itself and goes through to "stopped".
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:paused", "engine_state:running",
                                                "record", "engine_state:stopped"}));
  // u ran and produced an output, so the earlier pause held nothing back.
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node u: output=Some(")) << streams.out();
}

}  // namespace
}  // namespace zorvik
