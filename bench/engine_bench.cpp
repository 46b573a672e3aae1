// Engine overhead per node: a chain of Transform nodes run by run_script (run-state check,
// dispatch, context store and result per node), and a While node's passes.
#include <benchmark/benchmark.h>

#include "support/recording_app.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/node_serial.hpp"
#include "zorvik/script_worker.hpp"

namespace {

using namespace zorvik;

Node transform(std::string id, std::string label) {
  return Node{std::move(id), NodeType::Transform, std::move(label), TransformData{}, false, {}};
}

// n0 is a Loop over one element, which gives the chain a small first value; every later node
// passes its predecessor's output on.
Script transform_chain(int length) {
  Script script;
  Node seed{"n0",   NodeType::Loop,
            "seed", LoopData{"[1]", node_to_json(transform("seed_body", "item"))},
            true,   {}};
  script.nodes.push_back(std::move(seed));
  for (int i = 1; i < length; ++i) {
    script.nodes.push_back(transform("n" + std::to_string(i), "n" + std::to_string(i - 1)));
    script.edges.push_back({"n" + std::to_string(i - 1), "n" + std::to_string(i)});
  }
  // Numbered as reading a project file leaves it.
  script.index = std::make_shared<const ScriptIndex>(number_script(script));
  return script;
}

void BM_TransformChain(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const Script script = transform_chain(length);
  auto [recorder, app] = testing_support::RecordingApp::make();
  RunState run_state;
  run_state.value = RunStateValue::Running;
  for (auto _ : state) {
    NodeResults results = run_script(script, {}, app, run_state);
    if (results.size() != static_cast<size_t>(length) ||
        results.at("n" + std::to_string(length - 1)).error)
      state.SkipWithError("the chain did not run through");
    benchmark::DoNotOptimize(results);
  }
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(length) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransformChain)->Arg(10000)->Unit(benchmark::kMillisecond);

// The part of the chain's cost that is the node list ("__nodes"), built once per run.
void BM_NodeListOfChain(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const Script script = transform_chain(length);
  for (auto _ : state) {
    nlohmann::json list = nodes_to_json(script.nodes);
    benchmark::DoNotOptimize(list);
  }
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(length) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeListOfChain)->Arg(10000)->Unit(benchmark::kMillisecond);

// A While node whose body always yields true runs until its limit: 1001 passes.
void BM_WhilePasses(benchmark::State& state) {
  auto [recorder, app] = testing_support::RecordingApp::make();
  auto engine = ZorvikEngine::create();
  engine->run_state->value = RunStateValue::Running;
  app.managed_state().manage(engine);

  const Node body = transform("body", "flag");
  const Node loop{"w", NodeType::While, "w", WhileData{std::vector<std::string>{"body"}}, true, {}};
  NodeContext base;
  base["__nodes"] = nodes_to_json({loop, body});
  base["flag"] = true;
  constexpr int kPasses = 1001;
  for (auto _ : state) {
    NodeContext context = base;
    HandlerResult result = execute_node(loop, context, {}, app);
    if (!result.output || result.output->size() != kPasses)
      state.SkipWithError("the While node did not run to its limit");
    benchmark::DoNotOptimize(result);
  }
  state.counters["ns_per_pass"] = benchmark::Counter(
      kPasses * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WhilePasses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
