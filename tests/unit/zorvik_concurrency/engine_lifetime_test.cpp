// A program killed mid-run leaves none of the run's processes behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "support/engine_fixture.hpp"
#include "support/processes.hpp"
#include "zorvik/engine.hpp"

namespace zorvik {
namespace {

using namespace engine_test;
using EngineDeathTest = Engine;

TEST_F(EngineDeathTest, KillingTheProgramMidRunEndsEveryProcessOfTheRun) {
  const fs::path held_file = data_dir_ / "held";
  const std::string code =
      "import os, subprocess, time\n\ndef main():\n" +
      testing_support::indented(testing_support::holds_port_in_own_session(held_file) +
                                "time.sleep(300)\n");
  const std::string id = write_project(
      "killed", project_of({{{"nodes",
                              {{{"id", "holder"},
                                {"type", "code"},
                                {"data", {{"label", "holder"}, {"start", true}, {"code", code}}}}}},
                             {"edges", json::array()}}}));
  // The node's child is started by a script thread, not by the thread that is killed last.
  EXPECT_EXIT(
      {
        start_engine(*engine_, app(), id);
        if (testing_support::read_held_port(held_file).port == 0) std::_Exit(3);
        ::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const auto held = testing_support::read_held_port(held_file);
  ASSERT_GT(held.port, 0);
  EXPECT_TRUE(testing_support::gone_soon(held.holder));
  EXPECT_TRUE(testing_support::gone_soon(held.grandchild));
  // The next run of the project could listen there again.
  EXPECT_TRUE(testing_support::port_free_soon(held.port));
  testing_support::kill_if_alive(held);
}

}  // namespace
}  // namespace zorvik
