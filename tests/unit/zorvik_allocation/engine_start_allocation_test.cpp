// A start whose allocation fails at any point from its first thread start on: the program goes
// on, the page hears the run end, and the next start runs normally.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "support/python_env.hpp"
#include "support/recording_app.hpp"
#include "support/stream_capture.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/engine.hpp"
#include "zorvik/engine_test_hook.hpp"

namespace {

// Allocations on this thread until the one that fails; negative: none fails.
thread_local long t_allocations_to_failure = -1;

}  // namespace

// The test's own allocator hands out malloc's memory, so free is its match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (t_allocations_to_failure >= 0 && t_allocations_to_failure-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::size_t count_of(const std::vector<testing_support::RecordedEvent>& events,
                     const std::string& state) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.name == "engine_state" && e.payload == state;
  return n;
}

// Counted from the first thread start: before it the graph reader frees parsed values, and the
// JSON library's destructor allocates where it cannot throw.
TEST(EngineStartAllocation, AFailedAllocationAtThreadStartEndsTheRunAndNothingElse) {
  testing_support::TempDir home, data;
  // No Code node runs, so the interpreter only has to be there.
  python_env::write_text(home.path() / ".zorvik_miniforge" / "bin" / "python3", "", true);
  python_env::ScopedEnv home_env("HOME", home.path().string());
  python_env::ScopedEnv installer_env("ZORVIK_MINIFORGE_INSTALLER", std::nullopt);
  const std::string id = "kelvo-test-" + std::to_string(getpid()) + "-allocation";
  fs::create_directories(data.path() / "projects");
  const json script = {
      {"nodes",
       {{{"id", "t"}, {"type", "transform"}, {"data", {{"label", "x"}, {"start", true}}}}}}};
  std::ofstream(data.path() / "projects" / (id + ".kelvo.json"))
      << json{{"scripts", {script, script}}};

  auto [recorder, app] = testing_support::RecordingApp::make(data.path());
  auto engine = ZorvikEngine::create();
  app.managed_state().manage(engine);
  long arm_at = -1;
  bool armed = false;
  set_thread_start_hook([&] {
    if (!armed) t_allocations_to_failure = arm_at;
    armed = true;
  });

  testing_support::StreamCapture sweep_out(STDOUT_FILENO);
  testing_support::StreamCapture sweep_err(STDERR_FILENO);
  long failures = 0;
  for (arm_at = 0;; ++arm_at) {
    const std::size_t stopped_before = count_of(recorder->events(), "stopped");
    armed = false;
    try {
      start_engine(*engine, app, id);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "start_engine let a failed allocation out, at allocation " << arm_at;
    }
    const bool failed = t_allocations_to_failure < 0;
    t_allocations_to_failure = -1;
    // Every start that said "running" is followed by a "stopped", whatever failed.
    EXPECT_TRUE(recorder->wait_for([&](const auto& events) {
      return count_of(events, "stopped") > stopped_before;
    })) << "no \"stopped\" after allocation "
        << arm_at << " failed";
    stop_and_join(*engine);
    if (!failed) break;  // the start made fewer allocations than that
    ++failures;
  }
  set_thread_start_hook(nullptr);
  const std::string errors = sweep_err.take();
  sweep_out.take();
  // The sweep went past both script threads and the monitor: each thread start allocates.
  EXPECT_GE(failures, 5);
  EXPECT_NE(errors.find("[ZorvikEngine] Error starting the run: std::bad_alloc"),
            std::string::npos);

  // The engine is whole: a run without failures runs both scripts to their end.
  testing_support::StreamCapture run_out(STDOUT_FILENO);
  const std::size_t stopped_before = count_of(recorder->events(), "stopped");
  start_engine(*engine, app, id);
  ASSERT_TRUE(recorder->wait_for(
      [&](const auto& events) { return count_of(events, "stopped") > stopped_before; }));
  stop_and_join(*engine);
  const std::string out = run_out.take();
  EXPECT_NE(out.find("[ZorvikEngine] Script 2:"), std::string::npos);
  std::error_code ignored;
  fs::remove_all("/tmp/zorvik_run_" + id, ignored);
}

}  // namespace
}  // namespace zorvik
