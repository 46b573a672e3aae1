// Stopping and ending runs ends every process their Code nodes started.
#include "zorvik/engine.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/engine_fixture.hpp"
#include "support/processes.hpp"

namespace zorvik {
namespace {

using namespace engine_test;

// One script of one start Code node.
json code_project(const std::string& id, const std::string& code) {
  return project_of({{{"nodes",
                       {{{"id", id},
                         {"type", "code"},
                         {"data", {{"label", id}, {"start", true}, {"code", code}}}}}},
                      {"edges", json::array()}}});
}

// Python lines that write p's pid into the file.
std::string write_pid(const fs::path& file) {
  return "open(r'" + file.string() + "', 'w').write(str(p.pid))\n";
}

// The child sleeps for five minutes: far longer than any stop may take, yet bounded, so that a
// failing run leaves nothing behind for long.
TEST_F(Engine, StopEndsACodeNodeThatNeverReturns) {
  const fs::path marker = data_dir_ / "started";
  const std::string code = "import time\n\ndef main():\n    open(r'" + marker.string() +
                           "', 'w').close()\n    for _ in range(300):\n        time.sleep(1)\n";
  const std::string id = write_project("sleeper", code_project("sleeper", code));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(testing_support::exists_soon(marker)) << "the Code node never started";

  stop_engine(*engine_, app());
  EXPECT_EQ(worker_count(*engine_), 0u);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  const auto lines = lines_of(streams.out());
  const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("    Node sleeper: output=None error=Some(", 0) == 0;
  });
  ASSERT_NE(report, lines.end()) << streams.out();
  EXPECT_NE(report->find("stopped"), std::string::npos) << *report;
}

// The Code node's Python starts `sleep 600` in a session of its own, which keeps the output
// pipe, then sleeps itself: the stop ends both, and the grandchild is gone afterwards.
TEST_F(Engine, StopEndsEveryProcessTheRunStartedDescendantsIncluded) {
  const fs::path pid_file = data_dir_ / "grandchild";
  const std::string code = "import subprocess, time\n\ndef main():\n" +
                           testing_support::indented(testing_support::kOwnSession +
                                                     write_pid(pid_file) + "time.sleep(300)\n");
  const std::string id = write_project("grandparent", code_project("grandparent", code));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  const pid_t grandchild =
      testing_support::exists_soon(pid_file) ? testing_support::read_pid(pid_file) : 0;
  ASSERT_GT(grandchild, 0) << "the Code node never started its grandchild";

  stop_engine(*engine_, app());
  EXPECT_EQ(worker_count(*engine_), 0u);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  const bool running = testing_support::alive(grandchild);
  EXPECT_FALSE(running) << "state " << testing_support::process_state(grandchild);
  if (running) ::kill(grandchild, SIGKILL);
}

TEST_F(Engine, StopEndsWhatACodeNodeLeavesAsItsPythonDies) {
  const fs::path pid_file = data_dir_ / "leftover";
  const fs::path ready = data_dir_ / "ready";
  struct Case {
    const char* name;
    std::string main;               // body of main()
    std::filesystem::path started;  // there once the node is ready for the stop
  };
  const Case cases[] = {
      // Python dies on the stop's SIGTERM; the sleep of its group ignores it.
      {"ignores-term",
       std::string(testing_support::kIgnoresTerm) + write_pid(pid_file) + "time.sleep(300)\n",
       pid_file},
      // Python's SIGTERM handler starts a process in a new session, then Python exits.
      {"handler-session",
       "def on_term(*_):\n" +
           testing_support::indented(testing_support::kOwnSession + write_pid(pid_file) +
                                     "sys.exit(0)\n") +
           "signal.signal(signal.SIGTERM, on_term)\n"
           "open(r'" +
           ready.string() +
           "', 'w').close()\n"
           "time.sleep(300)\n",
       ready}};
  for (const Case& c : cases) {
    fs::remove(pid_file);
    fs::remove(ready);
    const std::string id = write_project(
        c.name, code_project("n", "import signal, subprocess, sys, time\n\ndef main():\n" +
                                      testing_support::indented(c.main)));
    CapturedStreams streams;
    start_engine(*engine_, app(), id);
    ASSERT_TRUE(testing_support::exists_soon(c.started))
        << c.name << ": the Code node never got under way";
    stop_engine(*engine_, app());
    streams.finish();
    const pid_t leftover = testing_support::read_pid(pid_file);
    ASSERT_GT(leftover, 0) << c.name;
    EXPECT_TRUE(testing_support::gone_soon(leftover)) << c.name;
    if (testing_support::alive(leftover)) ::kill(leftover, SIGKILL);
  }
}

TEST_F(Engine, ARunEndsOnlyOnceNothingItsNodesStartedIsLeft) {
  const fs::path pid_file = data_dir_ / "leftover";
  struct Case {
    const char* name;
    std::string start;  // binds the leftover to p
    const char* then;
  };
  const Case cases[] = {{"returns", "p = subprocess.Popen(['sleep', '600'])\n", "return 1\n"},
                        {"fails", testing_support::kOwnSession, "raise RuntimeError('failed')\n"},
                        {"ignores-term", testing_support::kIgnoresTerm, "return 1\n"}};
  size_t runs = 0;
  for (const Case& c : cases) {
    fs::remove(pid_file);
    const std::string id = write_project(
        c.name,
        code_project("n", "import subprocess\n\ndef main():\n" +
                              testing_support::indented(c.start + write_pid(pid_file) + c.then)));
    CapturedStreams streams;
    start_engine(*engine_, app(), id);
    ASSERT_TRUE(wait_for_stopped(++runs)) << c.name;
    streams.finish();
    const pid_t leftover = testing_support::read_pid(pid_file);
    ASSERT_GT(leftover, 0) << c.name << streams.err();
    // Ended and reaped before "stopped" went out.
    EXPECT_FALSE(testing_support::alive(leftover)) << c.name;
    if (testing_support::alive(leftover)) ::kill(leftover, SIGKILL);
  }
}

}  // namespace
}  // namespace zorvik
