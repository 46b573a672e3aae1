// Run to first value for a project whose Code node imports a module that is installed in the
// private interpreter under another distribution's name (as serial comes from pyserial): the
// time from start_engine until the first "record" event, which includes the package step.
// Two pip settings: no index at all, and an index that cannot be reached (pip retries, as on a
// machine without a connection). KELVO_BENCH_LOGS=1 keeps the engine's and pip's lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/engine.hpp"
#include "zorvik/engine_state.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string run(const std::string& program, std::vector<std::string> args) {
  platform::ChildSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto ran = platform::run_child(spec);
  if (!ran || !platform::exited_with(ran->status, 0)) {
    std::fprintf(stderr, "failed: %s %s\n", program.c_str(),
                 ran ? ran->err.c_str() : ran.error().c_str());
    std::exit(1);
  }
  return ran->out;
}

// A HOME whose private install is a virtual environment holding the distribution
// "kelvo_pyserialx", which provides the module "serialx"; and a project that imports it.
struct Setup {
  testing_support::TempDir dir;
  fs::path data = dir.path() / "data";
  std::string project = "kelvo-package-step-bench-" + std::to_string(::getpid());

  Setup() {
    std::string real = run("python3", {"-c", "import sys; print(sys.executable, end='')"});
    // The environment is the private install itself, so the interpreter finds its pyvenv.cfg.
    const fs::path venv = dir.path() / "home" / ".zorvik_miniforge";
    run(real, {"-m", "venv", "--without-pip", "--system-site-packages", venv.string()});
    fs::create_directories(dir.path() / "wheels");
    run(real, {KELVO_BENCH_DIR "/../tests/fixtures/python/make_wheel.py",
               (dir.path() / "wheels").string(), "kelvo_pyserialx", "1.0", "serialx"});
    const std::string python = (venv / "bin" / "python3").string();
    run(python, {"-m", "pip", "install", "--no-index", "--find-links",
                 (dir.path() / "wheels").string(), "kelvo_pyserialx"});
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);
    ::unsetenv("ZORVIK_MINIFORGE_INSTALLER");
    ::setenv("PIP_DISABLE_PIP_VERSION_CHECK", "1", 1);
    ::setenv("PIP_NO_CACHE_DIR", "1", 1);

    const json code = {{"id", "c"},
                       {"type", "code"},
                       {"data",
                        {{"label", "c"},
                         {"start", true},
                         {"code", "import serialx\n\ndef main():\n    return serialx.VALUE\n"}}}};
    const json sink = {{"id", "d"}, {"type", "data"}, {"data", {{"label", "d"}, {"tag", "v"}}}};
    const json document = {{"scripts",
                            {{{"id", "s"},
                              {"nodes", {code, sink}},
                              {"edges", {{{"source", "c"}, {"target", "d"}}}}}}}};
    fs::create_directories(data / "projects");
    std::ofstream(data / "projects" / (project + ".kelvo.json")) << document.dump();
  }
  ~Setup() { fs::remove_all("/tmp/zorvik_run_" + project); }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The engine's and pip's lines go to /dev/null while it lives, not into the benchmark's table.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = ::dup(STDOUT_FILENO);
    err_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out_, STDOUT_FILENO);
    ::dup2(err_, STDERR_FILENO);
    ::close(out_);
    ::close(err_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int out_ = -1;
  int err_ = -1;
};

void BM_RunToFirstValue(benchmark::State& state) {
  Setup& s = setup();
  if (state.range(0) == 0) {
    ::setenv("PIP_NO_INDEX", "1", 1);
    ::unsetenv("PIP_INDEX_URL");
  } else {
    // Nothing listens on the discard port: every request is refused at once, and pip retries.
    ::unsetenv("PIP_NO_INDEX");
    ::setenv("PIP_INDEX_URL", "http://127.0.0.1:9/simple/", 1);
  }
  state.SetLabel(state.range(0) == 0 ? "no index" : "index unreachable");

  for (auto _ : state) {
    auto [recorder, app] = testing_support::RecordingApp::make(s.data);
    auto engine = zorvik::ZorvikEngine::create();
    recorder->managed_state().manage(engine);
    bool recorded = false;
    std::chrono::duration<double> took{};
    {
      std::optional<Quiet> quiet;
      if (!std::getenv("KELVO_BENCH_LOGS")) quiet.emplace();
      const auto began = std::chrono::steady_clock::now();
      zorvik::start_engine(*engine, app, s.project);
      recorded = recorder->wait_for(
          [](const auto& events) {
            for (const auto& e : events)
              if (e.name == "record") return true;
            return false;
          },
          std::chrono::seconds(120));
      took = std::chrono::steady_clock::now() - began;
      zorvik::stop_engine(*engine, app);
    }
    if (!recorded || recorder->payloads("record").at(0) != json{{"tag", "v"}, {"value", 42}}) {
      const auto events = recorder->events();
      std::string seen;
      for (const auto& e : events) seen += e.name + ":" + e.payload.dump() + " ";
      state.SkipWithError(("no first value; events: " + seen).c_str());
      break;
    }
    state.SetIterationTime(took.count());
  }
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}
BENCHMARK(BM_RunToFirstValue)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
