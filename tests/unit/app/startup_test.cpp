/*
 * Tests the start-up path: run_on_own_thread, which runs a body on a separate named thread with an
 * 8 MiB stack, and app::start, which builds the context, builds and opens the application through
 * a backend and ends the process with the event loop's code. ScriptedBackend stands in for the
 * window system, so each case can make opening fail or put its own body in the event loop. The
 * start tests run under EXPECT_EXIT because start ends the process itself, with 101 and a message
 * on standard error when the context or the application cannot be made.
 */
#include "app/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/context_thread.hpp"
#include "support/processes.hpp"
#include "support/python_env.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/engine.hpp"

namespace {

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  // Filled in by the body on the other thread and read after run_on_own_thread returns, so the
  // checks depend on the body having finished by then.
  std::size_t stack = 0;
  char name[32] = {};
  bool other_thread = false;
  const auto caller = pthread_self();
  auto ran = app::run_on_own_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(other_thread);
  // 8u * 1024 * 1024 is 8,388,608 bytes.
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "gen-app-context");
}

TEST(ContextThread, IsNamedBeforeTheBodyRuns) {
  // The body looks at once; a thread named by its creator after the start is often unnamed here.
  for (int i = 0; i < 200; ++i) {
    char name[32] = {};
    ASSERT_TRUE(
        app::run_on_own_thread([&] { pthread_getname_np(pthread_self(), name, sizeof name); }));
    ASSERT_STREQ(name, "gen-app-context") << "start " << i;
  }
}

TEST(ContextThread, AThreadThatCannotBeMadeIsReported) {
  // A stack below the system minimum is refused by pthread_attr_setstacksize.
  auto ran = app::run_on_own_thread([] {}, 1);
  ASSERT_FALSE(ran);
  // Only the prefix is compared; whatever follows it in the message is not checked.
  EXPECT_EQ(ran.error().rfind("unable to create thread with 8MiB stack: ", 0), 0u) << ran.error();
}

// A backend that opens as the case says and whose event loop is the case's body.
struct ScriptedBackend : shell::Backend {
  // By default opening succeeds with PagesOpen and the loop returns 0 at once.
  std::function<shell::Opening()> opening = [] { return shell::Opening(shell::PagesOpen{}); };
  std::function<int()> loop = [] { return 0; };
  std::shared_ptr<shell::Application> app;  // once open

  // Keeps the application so a loop body can reach its handle; app stays empty until open is
  // called.
  shell::Opening open(std::shared_ptr<shell::Application> opened) override {
    app = std::move(opened);
    return opening();
  }
  shell::OwnPages own_pages() const override { return {}; }
  std::function<void()> waker(shell::LoopQueue&) override { return {}; }
  int run_loop() override { return loop(); }
};

shell::AppContext minimal_context() {
  shell::AppContext c;
  shell::WindowConfig window;
  window.label = "main";
  c.windows.push_back(window);
  return c;
}

TEST(StartupDeathTest, AFailedContextBuildEndsWith101BeforeAnyWindow) {
  auto failing = []() -> platform::Expected<shell::AppContext> {
    return platform::make_error("broken");
  };
  ScriptedBackend backend;
  // The opening callback prints a marker, and the expected output is anchored at both ends, so a
  // window opened before the failure would break the match.
  backend.opening = [] {
    std::fputs("window opened\n", stderr);
    return shell::Opening(shell::PagesOpen{});
  };
  EXPECT_EXIT(app::start(shell::AppBuilder{}, failing, backend), ::testing::ExitedWithCode(101),
              "^the generated application context failed during creation: broken\n$");
  // A context builder that throws instead of returning an error ends the same way, with the
  // exception's text as the reason.
  auto throwing = []() -> platform::Expected<shell::AppContext> {
    throw std::runtime_error("boom");
  };
  EXPECT_EXIT(app::start(shell::AppBuilder{}, throwing, backend), ::testing::ExitedWithCode(101),
              "^the generated application context failed during creation: boom\n$");
}

TEST(StartupDeathTest, AFailedApplicationBuildEndsWith101) {
  // A context with no window passes the context step and fails only when the application is built.
  auto no_window = [] {
    auto c = minimal_context();
    c.windows.clear();
    return platform::Expected<shell::AppContext>(std::move(c));
  };
  ScriptedBackend backend;
  EXPECT_EXIT(app::start(shell::AppBuilder{}, no_window, backend), ::testing::ExitedWithCode(101),
              "^error while running kelvo application: the configuration has no window\n$");
  ScriptedBackend no_display;
  // A backend that cannot open also ends with 101, and its error is reported under the same
  // message as a failed build.
  no_display.opening = [] { return shell::Opening(platform::make_error("cannot open a display")); };
  EXPECT_EXIT(
      app::start(
          shell::AppBuilder{},
          [] { return platform::Expected<shell::AppContext>(minimal_context()); }, no_display),
      ::testing::ExitedWithCode(101),
      "^error while running kelvo application: cannot open a display\n$");
}

TEST(StartupDeathTest, TheEventLoopsExitCodeEndsTheProcess) {
  ScriptedBackend backend;
  EXPECT_EXIT(app::start(
                  shell::AppBuilder{},
                  [] { return platform::Expected<shell::AppContext>(minimal_context()); }, backend),
              ::testing::ExitedWithCode(0), "");
}

TEST(StartupDeathTest, AClosedOutputDoesNotEndTheProcess) {
  ScriptedBackend backend;
  // Standard output becomes a pipe whose read end is closed, so the write fails with EPIPE instead
  // of SIGPIPE ending the process; the loop returns 0 only then, so exit code 0 shows start keeps
  // the process alive on a broken pipe, while 2 and 3 mark setup failure and an unexpected write
  // result.
  backend.loop = [] {
    int fds[2];
    if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) return 2;
    ::close(fds[0]);  // nobody reads our output any more
    const bool failed = ::write(STDOUT_FILENO, "a log line\n", 11) < 0 && errno == EPIPE;
    return failed ? 0 : 3;
  };
  EXPECT_EXIT(app::start(
                  shell::AppBuilder{},
                  [] { return platform::Expected<shell::AppContext>(minimal_context()); }, backend),
              ::testing::ExitedWithCode(0), "");
}

TEST(StartupDeathTest, AQuitStopsTheRunBeforeTheProcessEnds) {
  const testing_support::TempDir temp;
  const auto held_file = temp.path() / "held";
  // Its Python ignores SIGTERM, so only a stop's kill after the grace ends it: were the run left
  // to the reapers, it would still be there when the process has ended.
  const std::string code =
      "import os, signal, subprocess, time\n\ndef main():\n" +
      testing_support::indented("signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" +
                                testing_support::holds_port_in_own_session(held_file) +
                                "time.sleep(300)\n");
  // A project with one start node whose code is the script built above.
  const nlohmann::json project = {
      {"scripts",
       {{{"nodes",
          {{{"id", "holder"},
            {"type", "code"},
            {"data", {{"label", "holder"}, {"start", true}, {"code", code}}}}}},
         {"edges", nlohmann::json::array()}}}}};
  // The process id keeps this project name, and the run directory removed at the end, apart from
  // concurrent test runs.
  const std::string id = "kelvo-quit-" + std::to_string(::getpid());
  python_env::write_text(temp.path() / "data" / "projects" / (id + ".kelvo.json"), project.dump());
  python_env::link_private_python(temp.path() / "home", python_env::real_python());

  ScriptedBackend backend;
  // The loop starts the project and waits for the node to report its held port; exit code 0 then
  // also depends on start stopping the run before the process ends.
  backend.loop = [&] {
    // Runs until the node holds its port, then the loop ends as after a closed window.
    auto handle = backend.app->handle();
    zorvik::start_engine(*handle.state<zorvik::ZorvikEngine>(), handle, id);
    return testing_support::read_held_port(held_file).port > 0 ? 0 : 3;
  };
  const auto program = [&] {
    ::setenv("HOME", (temp.path() / "home").c_str(), 1);
    shell::AppBuilder builder;
    builder.manage(zorvik::ZorvikEngine::create());
    app::start(
        std::move(builder),
        [&] {
          auto context = minimal_context();
          context.local_data_dir = temp.path() / "data";
          return platform::Expected<shell::AppContext>(std::move(context));
        },
        backend);
  };
  EXPECT_EXIT(program(), ::testing::ExitedWithCode(0), "");
  // The held-port file is read again in the parent, after the child process has exited, to check
  // that nothing of the run survived it.
  const auto held = testing_support::read_held_port(held_file);
  ASSERT_GT(held.port, 0);
  EXPECT_FALSE(testing_support::alive(held.holder));
  EXPECT_FALSE(testing_support::alive(held.grandchild));
  EXPECT_TRUE(testing_support::port_free_soon(held.port));
  // Cleanup after the EXPECT checks, so a stray process or run directory does not outlive a failed
  // expectation.
  testing_support::kill_if_alive(held);
  std::error_code ignored;
  std::filesystem::remove_all("/tmp/zorvik_run_" + id, ignored);
}

}  // namespace
