// Starts that cannot run: what they write, send and leave behind.
#include "zorvik/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zorvik {
namespace {

using namespace engine_test;

// A project file that cannot be loaded leaves no run behind: the page is told it stopped.
TEST_F(Engine, UnloadableProjectFileEndsTheRun) {
  // Each case is one way the project file can fail to load; text holds the exact bytes written to
  // disk.
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
  };
  // The cases are truncated JSON, text after a complete value, a number beyond double range, an
  // escaped lone surrogate, and no file at all.
  for (const Case& c :
       {Case{"not-json", std::string("{\"scripts\": [")}, Case{"trailing", std::string("{} extra")},
        Case{"beyond-double", std::string("{\"scripts\": [], \"x\": 1e400}")},
        Case{"lone-surrogate", std::string("{\"title\": \"\\ud800\"}")},
        Case{"missing", std::nullopt}}) {
    // Every iteration fails at the same source lines, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    auto [recorder, handle] = testing_support::RecordingApp::make(data_dir_);
    // For "missing" only the identifier is derived and nothing is written, so the engine looks for
    // a file that does not exist.
    const std::string id = c.text ? write_project(c.name, *c.text) : id_for(c.name);
    // Capture begins before the start so every line it prints is caught, and finish() ends it
    // before either stream is read.
    CapturedStreams streams;
    // No wait follows: the failure and all three of its events must be done by the time
    // start_engine returns.
    start_engine(*engine_, handle, id);
    streams.finish();

    // The page hears why, between the two states.
    EXPECT_EQ(
        event_names(recorder->events()),
        (std::vector<std::string>{"engine_state:running", "run_error", "engine_state:stopped"}));
    EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
    // Zero workers together with Stopped show that the failed load left no run behind.
    EXPECT_EQ(worker_count(*engine_), 0u);
    const auto err = lines_of(streams.err());
    // Exactly one error line is allowed; printing the whole stream on failure shows what else was
    // written.
    ASSERT_EQ(err.size(), 1u) << streams.err();
    EXPECT_EQ(err[0].rfind("[ZorvikEngine] Error loading node graph: ", 0), 0u) << err[0];
    // Strictly longer than the prefix, so the line must carry a reason; its wording comes from the
    // parser and is not pinned.
    EXPECT_GT(err[0].size(), std::string("[ZorvikEngine] Error loading node graph: ").size());
    // The interpreter line is printed but the dependency line is not, so loading fails after
    // Python is found and before dependencies are scanned.
    EXPECT_TRUE(has_line(streams.out(),
                         "[ZorvikEngine] Using bundled Python at: " + PythonHome::interpreter()));
    EXPECT_FALSE(has_line_starting(streams.out(), "[ZorvikEngine] Dependencies found"));
    const auto sent = recorder->payloads("run_error");
    ASSERT_EQ(sent.size(), 1u);
    // The payload's error is the stderr line minus the "[ZorvikEngine] " prefix, so both always
    // carry the same reason.
    EXPECT_EQ(sent[0], (json{{"kind", "start"},
                             {"error", err[0].substr(std::string("[ZorvikEngine] ").size())}}));
  }
}

// A start that ends before "running" still tells the page why, and sends no state.
json start_error(const std::string& reason) { return json{{"kind", "start"}, {"error", reason}}; }

TEST_F(Engine, RefusedIdentifiersStopThePreviousRunAndSendOnlyTheReason) {
  // The last identifier is built with length 12 (10 for "every-kind", 1 for NUL, 1 for "x") so the
  // embedded NUL and the text after it are kept.
  for (const std::string& id : {std::string("a/b"), std::string("a\\b"), std::string("c:d"),
                                std::string(".."), std::string("x..y"), std::string("/abs"),
                                std::string("trail/"), std::string("every-kind\0x", 12)}) {
    SCOPED_TRACE(id);
    std::string shown = id;
    // The expected messages spell NUL as the two characters backslash and zero; only the first NUL
    // is replaced, and each identifier here has at most one.
    if (auto nul = shown.find('\0'); nul != std::string::npos) shown.replace(nul, 1, "\\0");
    auto [recorder, handle] = testing_support::RecordingApp::make(data_dir_);
    // The state is forced to Running first, so the test can show that a refused start still moves
    // it to Stopped.
    set_state(*engine_->run_state, RunStateValue::Running);
    CapturedStreams streams;
    start_engine(*engine_, handle, id);
    streams.finish();

    EXPECT_EQ(lines_of(streams.err()),
              (std::vector<std::string>{"[ZorvikEngine] Refusing project identifier '" + shown +
                                        "': it must not contain '/', '\\', ':', '..' or NUL"}));
    // Output ends after "Starting engine", so the refusal comes before the project path is
    // printed, which the zero-script test shows comes next.
    EXPECT_EQ(lines_of(streams.out()),
              (std::vector<std::string>{"[ZorvikEngine] Logging initialized", "Starting engine"}));
    // Only run_error is sent: no engine_state event, even though the state changes from Running to
    // Stopped.
    EXPECT_EQ(event_names(recorder->events()), (std::vector<std::string>{"run_error"}));
    EXPECT_EQ(
        recorder->payloads("run_error"),
        (std::vector<json>{start_error("Refusing project identifier '" + shown +
                                       "': it must not contain '/', '\\', ':', '..' or NUL")}));
    EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
    // A refused identifier creates nothing under the data directory.
    EXPECT_FALSE(fs::exists(data_dir_ / "projects"));
  }
}

TEST_F(Engine, RefusedIdentifierAfterARunStillEndsIt) {
  // A real project first, so a live run with a worker exists when the refused start arrives.
  const std::string id = write_project("before-refused", project_of({three_node_script("r")}));
  // The first record emit pauses the engine, which holds the run with its worker still present.
  on_record(*recorder_, [&](const json&) { pause_engine(*engine_, app()); });
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  // Waiting for the "paused" payload makes sure the pause took effect before the refused start.
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));
  // "../escape" holds both ".." and "/", so this start is refused.
  start_engine(*engine_, app(), "../escape");
  // The refusal has already ended the paused run's workers by the time start_engine returns.
  EXPECT_EQ(worker_count(*engine_), 0u);
  ASSERT_TRUE(wait_for_stopped(1));  // the old run's monitor
  streams.finish();
  const auto sent = events();
  ASSERT_GE(sent.size(), 2u);
  // The old run's stopped state comes just before the refusal's run_error, and both are the last
  // two events.
  EXPECT_EQ(sent[sent.size() - 2], "engine_state:stopped");
  EXPECT_EQ(sent.back(), "run_error");
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
}

TEST_F(Engine, UnknownDataDirectoryStartsNothing) {
  // No data directory is known to the app handle, so the projects folder cannot be located.
  auto [recorder, handle] = testing_support::RecordingApp::make(std::nullopt);
  CapturedStreams streams;
  start_engine(*engine_, handle, id_for("nowhere"));
  streams.finish();
  EXPECT_EQ(
      recorder->payloads("run_error"),
      (std::vector<json>{start_error("Error finding the local data directory: unknown path")}));
  // No state events are sent, only the reason.
  EXPECT_EQ(event_names(recorder->events()), (std::vector<std::string>{"run_error"}));
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  EXPECT_EQ(lines_of(streams.err()),
            (std::vector<std::string>{
                "[ZorvikEngine] Error finding the local data directory: unknown path"}));
}

TEST_F(Engine, WorkingDirectoryThatCannotBeMadeStartsNothing) {
  const std::string id = write_project("blocked", json{{"scripts", json::array()}});
  // A regular file is put where the engine makes its working directory, as the zero-script test's
  // output shows, so creating the directory fails.
  std::ofstream("/tmp/zorvik_run_" + id) << "a file, not a directory";
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  streams.finish();
  EXPECT_EQ(events(), (std::vector<std::string>{"run_error"}));
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const auto err = lines_of(streams.err());
  ASSERT_EQ(err.size(), 1u) << streams.err();
  // Only the prefix is fixed; the rest is the system's error text.
  EXPECT_EQ(err[0].rfind("[ZorvikEngine] Error creating working directory: ", 0), 0u) << err[0];
  EXPECT_EQ(recorder_->payloads("run_error"),
            (std::vector<json>{start_error(err[0].substr(std::string("[ZorvikEngine] ").size()))}));
  // The working-directory line is printed only after the directory was made.
  EXPECT_FALSE(has_line_starting(streams.out(), "[ZorvikEngine] Working directory: "));
}

TEST_F(Engine, NoPythonWritesTheFatalLineAndSendsOnlyTheReason) {
  const std::string id = write_project("no-python", json{{"scripts", json::array()}});
  const std::string home = std::getenv("HOME");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // An empty temporary home, with PATH naming only a bin folder under it, leaves no interpreter to
  // be found.
  const testing_support::TempDir empty_home_dir;
  const fs::path& empty_home = empty_home_dir.path();
  setenv("HOME", empty_home.c_str(), 1);
  setenv("PATH", (empty_home / "bin").c_str(), 1);
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  streams.finish();
  // The environment is restored before any assertion, so an ASSERT that returns early cannot leave
  // it changed for later tests.
  setenv("HOME", home.c_str(), 1);
  setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(events(), (std::vector<std::string>{"run_error"}));
  EXPECT_EQ(recorder_->payloads("run_error"),
            (std::vector<json>{start_error("No usable Python interpreter found")}));
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const auto err = lines_of(streams.err());
  ASSERT_FALSE(err.empty());
  // Other lines may come before the fatal one, but it must be the last.
  EXPECT_EQ(err.back(), "[ZorvikEngine][FATAL] No usable Python interpreter found. Exiting.");
  // The resources line is absent, so the failed Python lookup ends the start before that check is
  // printed.
  EXPECT_FALSE(has_line_starting(streams.out(), "[ZorvikEngine] System resources check"));

  // The program goes on, and the next start tries again.
  CapturedStreams again;
  // With HOME and PATH back, the same identifier runs; events accumulate, so the earlier run_error
  // stays first.
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  again.finish();
  EXPECT_EQ(events(), (std::vector<std::string>{"run_error", "engine_state:running",
                                                "engine_state:stopped"}));
}

}  // namespace
}  // namespace zorvik
