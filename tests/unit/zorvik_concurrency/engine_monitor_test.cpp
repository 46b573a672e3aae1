// The monitor that ends a run leaves a later start's run alone.
#include "zorvik/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/engine_fixture.hpp"

namespace zorvik {
namespace {

using namespace engine_test;

// A monitor that starts so late that a later start already owns the worker list must not
// wait for, stop or report that later run. Both monitors are held back here; the first one
// runs when the second run's worker is in the list and no monitor holds it yet.
TEST_F(Engine, HeldBackMonitorLeavesTheLaterRunAlone) {
  std::mutex held_mutex;
  std::vector<std::function<void()>> held;
  set_run_monitor_hook([&](std::function<void()> monitor) {
    std::lock_guard lock(held_mutex);
    held.push_back(std::move(monitor));
  });
  const auto held_monitor = [&](size_t index) {
    std::lock_guard lock(held_mutex);
    return index < held.size() ? held[index] : std::function<void()>();
  };
  const std::string first = write_project("held-first", project_of({three_node_script("a")}));
  const std::string second = write_project("held-second", project_of({three_node_script("b")}));
  // Only the second run pauses: a pause from the first run's worker could land after the second
  // start had stopped it, which no command sequence of the page can do.
  on_record(*recorder_, [&](const json& packet) {
    if (packet.value("tag", "") == "b") pause_engine(*engine_, app());
  });

  const auto wait_for_held = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(held_mutex);
        if (held.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };

  CapturedStreams streams;
  start_engine(*engine_, app(), first);
  // Monitor threads reach the hook in no set order: hold the first before the second exists.
  ASSERT_TRUE(wait_for_held(1));
  start_engine(*engine_, app(), second);  // joins the first run's worker itself
  // The second run's worker is held at the pause once "paused" has been sent.
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));
  const std::function<void()> late = held_monitor(0);
  ASSERT_TRUE(late);
  const auto before = recorder_->events().size();

  auto done = std::async(std::launch::async, late);
  const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) {
    stop_engine(*engine_, app());  // lets the late monitor finish
    streams.finish();
    FAIL() << "the late monitor waited for the later run's worker";
  }
  EXPECT_EQ(recorder_->events().size(), before);
  EXPECT_EQ(state_of(*engine_), RunStateValue::Paused);
  EXPECT_EQ(worker_count(*engine_), 1u);

  // The second run's own monitor still ends it.
  ASSERT_TRUE(wait_for_held(2));
  const std::function<void()> own = held_monitor(1);
  ASSERT_TRUE(own);
  auto own_done = std::async(std::launch::async, own);
  ASSERT_TRUE(wait_until_monitor_holds_list(*engine_));
  stop_engine(*engine_, app());
  own_done.wait();
  done.wait();
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  EXPECT_EQ(count_stopped(recorder_->events()), 2u);
}

}  // namespace
}  // namespace zorvik
