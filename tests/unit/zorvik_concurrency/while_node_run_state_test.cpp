// The While node obeys the run's pause and stop between passes.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "support/recording_app.hpp"
#include "zorvik/engine.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/execute_node.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zorvik::HandlerResult;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::ParamMap;

// Holds each "record" emit until the test lets it go, so the test acts while a pass is under way.
class EmitGate {
 public:
  void pass_through() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= entered_; });
  }

  // Waits until the n-th emit has begun; false when it has not within the timeout.
  bool wait_entered(int n, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_ >= n; });
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  int entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  int released_ = 0;
};

class WhileRunState : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = std::make_shared<testing_support::RecordingApp>();
    recorder->on_emit = [gate = gate](const std::string& event, const json&) {
      if (event == "record") gate->pass_through();
    };
    app = std::make_unique<shell::AppHandle>(recorder);
    engine = zorvik::ZorvikEngine::create();
    ASSERT_TRUE(app->managed_state().manage(engine));
  }

  // A While node whose one body node is a Data node passing on true, so it loops until stopped
  // and every pass emits one packet.
  std::future<std::pair<HandlerResult, NodeContext>> start_while() {
    return std::async(std::launch::async, [this] {
      Node node;
      node.id = "W";
      node.node_type = zorvik::NodeType::While;
      node.data = zorvik::WhileData{std::vector<std::string>{"d"}};
      const json data_node = {{"id", "d"},       {"node_type", "Data"},
                              {"label", "Data"}, {"data", {{"Data", {{"value", {{"tag", "t"}}}}}}},
                              {"_start", false}, {"parent", nullptr}};
      NodeContext context{{"src", true}, {"__nodes", json::array({data_node})}};
      const ParamMap params{{"d", {{"input", "src"}}}};
      HandlerResult result = zorvik::execute_node(node, context, params, *app);
      return std::pair{std::move(result), std::move(context)};
    });
  }

  void set(zorvik::RunStateValue value) { zorvik::set_state(*engine->run_state, value); }

  static json pass(unsigned i) { return {{"error", nullptr}, {"iteration", i}, {"output", true}}; }

  std::shared_ptr<EmitGate> gate = std::make_shared<EmitGate>();
  std::shared_ptr<testing_support::RecordingApp> recorder;
  std::unique_ptr<shell::AppHandle> app;
  std::shared_ptr<zorvik::ZorvikEngine> engine;
};

TEST_F(WhileRunState, StopDuringAPassEndsAfterThatPass) {
  set(zorvik::RunStateValue::Running);
  auto done = start_while();
  ASSERT_TRUE(gate->wait_entered(1));
  // The pass runs without the run-state lock, so a stop can be stored meanwhile.
  set(zorvik::RunStateValue::Stopped);
  gate->release_one();

  auto [result, context] = done.get();
  EXPECT_EQ(result.error, "Execution stopped by user");
  EXPECT_EQ(result.output, json::array({pass(0)}));
  EXPECT_EQ(gate->entered(), 1);
  // The completed pass's values stay.
  EXPECT_EQ(context.at("d"), true);
  EXPECT_EQ(context.at("W"), nullptr);
}

TEST_F(WhileRunState, PauseHoldsTheNextPassUntilContinued) {
  set(zorvik::RunStateValue::Running);
  auto done = start_while();
  ASSERT_TRUE(gate->wait_entered(1));
  set(zorvik::RunStateValue::Paused);
  gate->release_one();

  // Paused: the second pass does not begin.
  EXPECT_FALSE(gate->wait_entered(2, 1500ms));
  set(zorvik::RunStateValue::Running);
  ASSERT_TRUE(gate->wait_entered(2));
  set(zorvik::RunStateValue::Stopped);
  gate->release_one();

  auto [result, context] = done.get();
  EXPECT_EQ(result.error, "Execution stopped by user");
  EXPECT_EQ(result.output, json::array({pass(0), pass(1)}));
}

TEST_F(WhileRunState, PausedBeforeTheFirstPassThenStoppedRunsNoPass) {
  set(zorvik::RunStateValue::Paused);
  auto done = start_while();
  EXPECT_FALSE(gate->wait_entered(1, 300ms));
  set(zorvik::RunStateValue::Stopped);

  auto [result, context] = done.get();
  EXPECT_EQ(result.error, "Execution stopped by user");
  EXPECT_EQ(result.output, json::array());
  EXPECT_EQ(gate->entered(), 0);
  EXPECT_FALSE(context.contains("W"));
}

TEST_F(WhileRunState, EmptyBodyDoesNotWaitForAPausedRun) {
  set(zorvik::RunStateValue::Paused);
  auto done = std::async(std::launch::async, [this] {
    Node node;
    node.id = "W";
    node.node_type = zorvik::NodeType::While;
    node.data = zorvik::WhileData{std::vector<std::string>{}};
    NodeContext context;
    return zorvik::execute_node(node, context, {}, *app);
  });
  const bool returned = done.wait_for(20s) == std::future_status::ready;
  if (!returned) set(zorvik::RunStateValue::Stopped);  // let a wrongly waiting node go
  ASSERT_TRUE(returned);
  HandlerResult result = done.get();
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(result.output);
}

}  // namespace
