/*
 * Tests event listening through page calls. plugin:event|listen registers a RecordingSink page
 * under an event name and a handler number, and answers with a listener id. app->emit only queues
 * delivery on the application's loop, and drain delivers it. The cases cover registration order,
 * ordering under many emitting threads, who may unlisten, pages that go away, and argument checks.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/shell_test_app.hpp"

namespace {

using namespace shell_test;

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::AppBuilder builder;
    app = std::move(builder).build(test_context(dir.path())).value();
  }
  // Returns the listener id from the answer's value after checking that the call succeeded.
  std::uint64_t listen(const std::shared_ptr<RecordingSink>& sink, const std::string& event,
                       int handler) {
    auto answer = call(*app, main_page(sink), "plugin:event|listen",
                       {{"event", event}, {"handler", handler}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    return answer["value"].get<std::uint64_t>();
  }

  TempDir dir;
  std::shared_ptr<shell::Application> app;
};

TEST_F(EventTest, EveryListenerGetsEachEventInRegistrationOrderOnTheLoop) {
  auto first = std::make_shared<RecordingSink>();
  auto second = std::make_shared<RecordingSink>();
  const auto a = listen(first, "record", 1);
  const auto b = listen(second, "record", 2);
  listen(second, "engine_state", 3);

  // Emitting on another thread only queues the delivery, so no sink has a message until the drain.
  std::thread worker([&] { app->emit("record", {{"tag", "t"}, {"value", 1}}); });
  worker.join();
  EXPECT_TRUE(first->messages.empty()) << "delivered only by the loop";
  app->loop().drain();

  ASSERT_EQ(first->messages.size(), 1u);
  EXPECT_EQ(first->messages[0], (nlohmann::json{{"event", "record"},
                                                {"id", a},
                                                {"handler", 1},
                                                {"payload", {{"tag", "t"}, {"value", 1}}}}));
  ASSERT_EQ(second->messages.size(), 1u);
  EXPECT_EQ(second->messages[0]["id"], b);
  // Delivery ran on the thread that drained, which is this one.
  EXPECT_EQ(first->threads[0], std::this_thread::get_id());
}

TEST_F(EventTest, EventsFromManyThreadsArriveInTheOrderRaised) {
  auto sink = std::make_shared<RecordingSink>();
  listen(sink, "record", 1);
  // The run yields 4 × 500 = 2000 messages in all.
  constexpr int kThreads = 4, kEach = 500;
  std::atomic<bool> done{false};
  // The loop drains while the workers emit, as the real event loop would.
  std::thread loop([&] {
    while (!done) app->loop().drain();
    // A last drain after done picks up events queued after the loop's previous drain.
    app->loop().drain();
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        app->emit("record", {{"tag", std::to_string(t)}, {"value", i}});
    });
  for (auto& w : workers) w.join();
  done = true;
  loop.join();

  ASSERT_EQ(sink->messages.size(), static_cast<std::size_t>(kThreads * kEach));
  // Only order within each thread is checked: thread t's values must arrive as 0, 1, 2, …, in any
  // interleaving with the other threads.
  std::vector<int> next(kThreads, 0);
  for (const auto& m : sink->messages) {
    const int t = std::stoi(m["payload"]["tag"].get<std::string>());
    EXPECT_EQ(m["payload"]["value"], next[t]++);
  }
}

TEST_F(EventTest, UnlistenAndClosedPagesStopDelivery) {
  auto kept = std::make_shared<RecordingSink>();
  auto removed = std::make_shared<RecordingSink>();
  auto closed = std::make_shared<RecordingSink>();
  listen(kept, "x", 1);
  const auto id = listen(removed, "x", 2);
  listen(closed, "x", 3);
  // Another page cannot remove this page's listener.
  call(*app, main_page(kept), "plugin:event|unlisten", {{"event", "x"}, {"eventId", id}});
  // removed still gets event 1, because kept's unlisten of its id had no effect.
  app->emit("x", 1);
  app->loop().drain();
  EXPECT_EQ(removed->messages.size(), 1u);

  // The page that owns the listener can remove it.
  EXPECT_EQ(call(*app, main_page(removed), "plugin:event|unlisten",
                 {{"event", "x"}, {"eventId", id}})["ok"],
            true);
  std::weak_ptr<RecordingSink> gone = closed;
  // This drops the last strong reference, and expired() then shows that the event service does not
  // keep the sink alive.
  closed.reset();
  app->emit("x", 2);
  app->loop().drain();
  EXPECT_EQ(kept->messages.size(), 2u);
  EXPECT_EQ(removed->messages.size(), 1u);
  EXPECT_TRUE(gone.expired());
  // Only kept's listener is left: removed unlistened, and closed's listener is dropped once its
  // page is gone.
  EXPECT_EQ(app->events().listener_count(), 1u);
}

TEST_F(EventTest, ListenNeedsAPageThatReceivesEventsAndValidArguments) {
  // main_page() without a sink is refused, and so are an empty event name and a handler that is
  // not a number.
  EXPECT_EQ(
      call(*app, main_page(), "plugin:event|listen", {{"event", "x"}, {"handler", 1}})["error"],
      "this page cannot receive events");
  auto sink = std::make_shared<RecordingSink>();
  EXPECT_EQ(
      call(*app, main_page(sink), "plugin:event|listen", {{"event", ""}, {"handler", 1}})["ok"],
      false);
  EXPECT_EQ(
      call(*app, main_page(sink), "plugin:event|listen", {{"event", "x"}, {"handler", "h"}})["ok"],
      false);
}

}  // namespace
