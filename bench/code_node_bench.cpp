// Whole Code node run against a bare start of the same wrapper with the same interpreter.
// The private interpreter is present (a temporary HOME links it to the machine's Python binary),
// so provisioning is one file check; what is left is the engine's own share of a run.
//
// Run: cmake --build build --target code_node_bench && build/bench/code_node_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "platform/child_process.hpp"
#include "platform/temp_dir.hpp"
#include "shell/app_handle.hpp"
#include "zorvik/handlers/code_node.hpp"

namespace {

namespace fs = std::filesystem;

const char* kCode = "def main(x):\n    return {'twice': x * 2}\n";

class QuietApp : public shell::AppHandleTarget {
 public:
  platform::Expected<fs::path> local_data_dir() const override {
    return platform::make_error("unknown path");
  }
  void emit(const std::string&, const nlohmann::json&) override {}
  shell::ManagedState& managed_state() override { return state_; }

 private:
  shell::ManagedState state_;
};

struct Setup {
  platform::TempDir home = platform::TempDir::create().value();
  platform::TempDir bare = platform::TempDir::create().value();
  std::string python;
  std::string wrapper;

  Setup() {
    platform::ChildSpec ask;
    ask.program = "python3";
    ask.args = {"-c", "import sys; print(sys.executable, end='')"};
    python = platform::run_child(ask).value().out;
    const fs::path bin = home.path() / ".zorvik_miniforge" / "bin";
    fs::create_directories(bin);
    fs::create_symlink(python, bin / "python3");
    ::setenv("HOME", home.path().c_str(), 1);

    // The same four files the node writes, made once.
    const std::string dir = bare.path().string();
    std::ofstream(bare.path() / "node_n.py") << kCode;
    std::ofstream(bare.path() / "args_n.json") << R"({"x":21})";
    wrapper = dir + "/wrapper_n.py";
    std::ofstream(wrapper) << zorvik::format_wrapper(dir, "n", dir + "/args_n.json",
                                                     dir + "/out_n.json");
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_CodeNodeRun(benchmark::State& state) {
  setup();
  shell::AppHandle app(std::make_shared<QuietApp>());
  zorvik::Node node;
  node.id = "n";
  node.data = zorvik::CodeData{kCode};
  const zorvik::ParamMap params{{"n", {{"x", "src"}}}};
  for (auto _ : state) {
    zorvik::NodeContext context{{"src", 21}};
    auto result = zorvik::execute_code_node(node, context, params, app);
    if (result.error) state.SkipWithError(result.error->c_str());
    benchmark::DoNotOptimize(result);
  }
}

void BM_BareWrapperStart(benchmark::State& state) {
  auto& s = setup();
  platform::ChildSpec spec;
  spec.program = s.python;
  spec.args = {s.wrapper};
  spec.working_dir = s.bare.path().string();
  for (auto _ : state) {
    auto ran = platform::run_child(spec);
    benchmark::DoNotOptimize(ran);
  }
}

BENCHMARK(BM_BareWrapperStart)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(30);
BENCHMARK(BM_CodeNodeRun)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(30);

// Keeps each benchmark's median so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> real;
  std::map<std::string, double> cpu;  // this process's share only; the child's is not counted
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name != "median") continue;
      real[run.run_name.function_name] = run.GetAdjustedRealTime();
      cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the two alternate, so that a change in machine load hits both alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double node = reporter.real["BM_CodeNodeRun"];
  const double bare = reporter.real["BM_BareWrapperStart"];
  if (node > 0 && bare > 0)
    std::cout << "median Code node run / bare wrapper start: " << node / bare << " (" << node
              << " ms vs " << bare << " ms; this process's CPU " << reporter.cpu["BM_CodeNodeRun"]
              << " ms vs " << reporter.cpu["BM_BareWrapperStart"] << " ms)\n";
  benchmark::Shutdown();
  return 0;
}
