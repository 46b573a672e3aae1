/*
 * Tests shell::run_backend and answer_page_call with FakeBackend, whose opening result, own page
 * origins and loop body are set by each test. The fixture builds an application with the fs plugin
 * over a temporary directory. answer() sends one page call and drains the application's loop queue
 * until the reply text arrives. The cases cover when the loop runs, refusing an application with
 * no window, waking the loop from another thread, which origins may make local calls, and how
 * events reach a page as text.
 */
#include "shell/backend.hpp"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "shell/services/fs_service.hpp"
#include "support/shell_test_app.hpp"

namespace {

using namespace shell_test;

// What the backend's waker saw; it may outlive the backend in the application's queue.
struct Wakes {
  // count goes up once for each call of the waker, and queue records which queue the waker was
  // made for.
  int count = 0;
  shell::LoopQueue* queue = nullptr;
};

// A backend that opens as told, serves its own pages at `own` and, as its loop, runs `loop`.
struct FakeBackend : shell::Backend {
  shell::Opening opening = shell::PagesOpen{};
  shell::OwnPages own;
  std::function<int()> loop = [] { return 0; };
  bool opened = false;
  bool loop_ran = false;
  // Held through a shared_ptr so that the waker closure keeps its own reference after the backend
  // is gone.
  std::shared_ptr<Wakes> wakes = std::make_shared<Wakes>();

  // Records that open was called and returns opening unchanged: pages open, an exit code, or an
  // error.
  shell::Opening open(std::shared_ptr<shell::Application>) override {
    opened = true;
    return opening;
  }
  shell::OwnPages own_pages() const override { return own; }
  // The closure copies the shared_ptr and keeps the queue only by address.
  std::function<void()> waker(shell::LoopQueue& queue) override {
    return [wakes = wakes, queue = &queue] {
      ++wakes->count;
      wakes->queue = queue;
    };
  }
  // When the pages open, the loop's return value becomes run_backend's result, such as the 7 in
  // the first test.
  int run_loop() override {
    loop_ran = true;
    return loop();
  }
};

// Records the text each event reaches its page as.
struct TextPage : shell::PageTextSink {
  std::vector<std::string> texts;

 protected:
  void send_text(const std::string& text) override { texts.push_back(text); }
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::AppBuilder builder;
    builder.plugin(shell::fs_plugin());
    // value() relies on the build succeeding.
    app = std::move(builder).build(test_context(dir.path())).value();
  }

  // The answer's text, given once; file calls answer from the loop's queue.
  nlohmann::json answer(const shell::IncomingCall& call) {
    // The reply may come at once or later from the loop's queue, so wait_and_drain blocks until
    // queued work arrives and runs it.
    std::optional<std::string> text;
    int replies = 0;
    shell::answer_page_call(*app, backend, call, [&](const std::string& t) {
      text = t;
      ++replies;
    });
    while (!text) app->loop().wait_and_drain();
    // One more drain runs any remaining queued work, so that a second reply would be counted and
    // fail the check.
    app->loop().drain();
    EXPECT_EQ(replies, 1);
    return nlohmann::json::parse(*text);
  }

  TempDir dir;
  std::shared_ptr<shell::Application> app;
  FakeBackend backend;
};

TEST_F(BackendTest, TheLoopRunsOnlyOnceThePagesAreOpen) {
  struct Case {
    shell::Opening opening;
    platform::Expected<int> result;
    bool loop_runs;
  };
  // PagesOpen runs the loop and returns its 7. EndWithCode{1} gives 1 without running the loop. An
  // error from open comes back unchanged.
  const std::vector<Case> cases = {
      {shell::PagesOpen{}, 7, true},
      {shell::EndWithCode{1}, 1, false},
      {platform::make_error("cannot open a display"), platform::make_error("cannot open a display"),
       false},
  };
  for (const auto& c : cases) {
    FakeBackend b;
    b.opening = c.opening;
    b.loop = [] { return 7; };
    const auto result = shell::run_backend(app, b);
    EXPECT_EQ(b.loop_ran, c.loop_runs);
    ASSERT_EQ(bool(result), bool(c.result));
    if (result)
      EXPECT_EQ(*result, *c.result);
    else
      EXPECT_EQ(result.error(), c.result.error());
  }
}

TEST_F(BackendTest, AnApplicationWithoutAWindowIsRefusedBeforeItsBackendOpens) {
  auto context = test_context(dir.path());
  // Building still succeeds without windows; only run_backend refuses, and it does so before
  // calling open.
  context.windows.clear();
  auto windowless = shell::AppBuilder{}.build(std::move(context));
  ASSERT_TRUE(windowless) << windowless.error();
  FakeBackend b;
  const auto result = shell::run_backend(*windowless, b);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the configuration has no window");
  EXPECT_FALSE(b.opened);
  EXPECT_FALSE(b.loop_ran);
}

TEST_F(BackendTest, WorkQueuedOnAnotherThreadWakesTheBackendsLoop) {
  // The loop's exit code: how often that one emit woke it.
  backend.loop = [this] {
    // Draining first keeps earlier queued work out of the count, and the result is the number of
    // wakes caused by the one emit.
    app->loop().drain();
    const int before = backend.wakes->count;
    // join makes sure the emit, and its wake, have finished before the count is read again.
    std::thread([this] { app->emit("tick", 1); }).join();
    return backend.wakes->count - before;
  };
  const auto woken = shell::run_backend(app, backend);
  ASSERT_TRUE(woken);
  EXPECT_EQ(*woken, 1);
  // The waker was made for the application's own loop queue.
  EXPECT_EQ(backend.wakes->queue, &app->loop());
}

TEST_F(BackendTest, ACallIsLocalOnlyFromTheBackendsOwnPages) {
  struct Case {
    shell::OwnPages own;
    std::string window;
    std::string url;
    bool admitted;
  };
  // A call is admitted only from window "main" and a URL whose origin matches one of the own
  // origins exactly. Port 40000 does not match 4000, and an empty second origin admits nothing
  // extra.
  const shell::OwnPages harness{"http://127.0.0.1:4000", ""};
  const shell::OwnPages development{"kelvo://localhost", "http://127.0.0.1:1010"};
  const std::vector<Case> cases = {
      {harness, "main", "http://127.0.0.1:4000/", true},
      {harness, "main", "kelvo://localhost/index.html", false},
      {harness, "other", "http://127.0.0.1:4000/", false},
      {harness, "main", "http://127.0.0.1:40000/", false},
      {harness, "main", "", false},
      {development, "main", "http://127.0.0.1:1010/index.html", true},
      {development, "main", "kelvo://localhost/index.html", true},
      {{"kelvo://localhost", ""}, "main", "http://127.0.0.1:1010/index.html", false},
  };
  const std::string message =
      nlohmann::json{{"id", 7},
                     {"cmd", "plugin:fs|exists"},
                     {"payload", {{"path", "a"}, {"baseDir", "AppLocalData"}}}}
          .dump();
  for (const auto& c : cases) {
    backend.own = c.own;
    // The call carries the window, the URL, no page sink and the message.
    auto reply = answer({c.window, c.url, {}, message});
    EXPECT_EQ(reply["id"], 7);
    EXPECT_EQ(reply["ok"], c.admitted) << c.url << " " << reply.dump();
    if (c.admitted) {
      // An admitted call actually runs, and exists answers false for "a".
      EXPECT_EQ(reply["value"], false);
    } else {
      EXPECT_EQ(reply["error"].get<std::string>().rfind("plugin:fs|exists not allowed", 0), 0u)
          << reply.dump();
    }
  }
}

TEST_F(BackendTest, EventsReachTheCallingPageAsReplacedUtf8Text) {
  backend.own = {"kelvo://localhost", ""};
  auto page = std::make_shared<TextPage>();
  const std::string listen =
      R"({"id": 1, "cmd": "plugin:event|listen", "payload": {"event": "tick", "handler": 3}})";
  // Without a page sink the listen call is refused.
  auto deaf = answer({"main", "kelvo://localhost/", {}, listen});
  EXPECT_EQ(deaf["error"], "this page cannot receive events");
  auto listening = answer({"main", "kelvo://localhost/", page, listen});
  ASSERT_EQ(listening["ok"], true) << listening.dump();

  // The payload holds an ill-formed byte, which reaches the page replaced by U+FFFD. The single
  // text is there at once, with no drain.
  app->events().deliver("tick", {{"text", "a\xFF"}});
  ASSERT_EQ(page->texts.size(), 1u);
  const auto message = nlohmann::json::parse(page->texts[0]);
  EXPECT_EQ(message["event"], "tick");
  EXPECT_EQ(message["handler"], 3);
  EXPECT_EQ(message["payload"], (nlohmann::json{{"text", "a\xEF\xBF\xBD"}}));
}

}  // namespace
