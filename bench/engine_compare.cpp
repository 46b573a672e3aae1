// Engine costs next to a plain-Python peer of the same work (bench/chain_peer.py), run side by
// side on this machine:
//   - a chain of Transform conversions through run_script, 10k and 100k nodes, per node;
//   - the peak memory of a 100k-node run, per node;
//   - a 1,000-element Loop and a 1,001-pass While at the end of 1-, 1k- and 10k-node scripts;
//   - a whole run of a 100k-node project file: start_engine with a recording handle (no
//     window) in a child process of this program, until the run's "stopped".
// The chain starts with a Code node, because only a Code node makes a plain value at the top
// level. In process its interpreter is a tiny shell script that writes the value, and the chain
// is timed between two Data nodes; the whole run uses the real interpreter, and the peer starts
// one as well.
// Usage: engine_compare [quick]   (quick: leaves out the Loop and While at the end of the 10k-node
// script, the longest of those cases)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/temp_dir.hpp"
#include "support/recording_app.hpp"
#include "zorvik/engine.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/execute_node.hpp"
#include "zorvik/graph_file.hpp"
#include "zorvik/graph_file_reference.hpp"
#include "zorvik/node_serial.hpp"
#include "zorvik/script_worker.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zorvik;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Indexed by node position modulo 6; from the string "2.5" every row gets the type it needs.
const std::pair<const char*, const char*> kRows[] = {{"x", "x"},           {"string", "number"},
                                                     {"number", "string"}, {"String", "NUMBER"},
                                                     {"num", "string"},    {"string", "string"}};
const char* kSeedCode = "def main():\n    return '2.5'\n";

std::string id_of(int i) { return "n" + std::to_string(i); }

Node transform(std::string id, std::string label, const char* from, const char* to) {
  return Node{std::move(id),
              NodeType::Transform,
              std::move(label),
              TransformData{from, to, std::nullopt, std::nullopt},
              false,
              std::nullopt};
}

// n0 is the Code seed; n1 .. n(length-1) convert their predecessor's output.
Script unnumbered_chain(int length) {
  Script script;
  script.nodes.reserve(length + 2);
  script.nodes.push_back(Node{"n0", NodeType::Code, "n0", CodeData{kSeedCode}, true, std::nullopt});
  for (int i = 1; i < length; ++i) {
    const auto& row = kRows[i % 6];
    script.nodes.push_back(transform(id_of(i), id_of(i - 1), row.first, row.second));
    script.edges.push_back({id_of(i - 1), id_of(i)});
  }
  return script;
}

// The script with its ids numbered, as reading a project file leaves it.
Script numbered(Script script) {
  script.index = std::make_shared<const ScriptIndex>(number_script(script));
  return script;
}

Script chain(int length) { return numbered(unnumbered_chain(length)); }

// The chain between two Data nodes: d_first passes the seed on to n1, d_last reads the end.
Script timed_chain(int length) {
  Script script = unnumbered_chain(length);
  script.nodes[1].label = "d_first";
  script.nodes.push_back(Node{"d_first", NodeType::Data, "d", DataData{}, false, std::nullopt});
  script.nodes.push_back(Node{"d_last", NodeType::Data, "d", DataData{}, false, std::nullopt});
  script.edges.push_back({"n0", "d_first"});
  script.edges.push_back({"d_first", "n1"});
  script.edges.push_back({id_of(length - 1), "d_last"});
  return numbered(std::move(script));
}

// An application backend that keeps the time of every event.
class TimingApp : public shell::AppHandleTarget {
 public:
  platform::Expected<std::filesystem::path> local_data_dir() const override {
    return platform::make_error("unknown path");
  }
  void emit(const std::string&, const nlohmann::json&) override {
    times.push_back(Clock::now());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    faults.push_back(usage.ru_minflt + usage.ru_majflt);
  }
  shell::ManagedState& managed_state() override { return state_; }
  std::vector<Clock::time_point> times;
  std::vector<long> faults;  // page faults so far, at each event

 private:
  shell::ManagedState state_;
};

// A 1,000-element Loop whose body reads each element as a number.
Node thousand_loop() {
  json elements = json::array();
  for (int i = 0; i < 1000; ++i) elements.push_back(std::to_string(i) + ".5");
  return Node{
      "loop", NodeType::Loop,
      "loop", LoopData{elements.dump(), node_to_json(transform("lb", "item", "string", "number"))},
      false,  std::nullopt};
}

// This process's peak resident memory in KiB. Not getrusage: on Linux its peak carries over
// from the process that spawned this one.
long peak_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

long current_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A fresh directory, removed when the benchmark ends.
fs::path temp_dir() {
  static std::vector<platform::TempDir> dirs;
  auto dir = platform::TempDir::create();
  if (!dir) {
    std::fprintf(stderr, "temporary directory: %s\n", dir.error().c_str());
    std::exit(1);
  }
  return dirs.emplace_back(std::move(*dir)).path();
}

std::string real_python() {
  std::FILE* pipe = popen("python3 -c 'import sys; print(sys.executable)'", "r");
  char buffer[4096] = {0};
  std::string out;
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A HOME whose private interpreter is either the real one or a shell script that writes the
// seed's output and nothing else.
fs::path make_home(const std::string& real, const std::string& seed_output) {
  fs::path home = temp_dir();
  fs::create_directories(home / ".zorvik_miniforge" / "bin");
  const fs::path interpreter = home / ".zorvik_miniforge" / "bin" / "python3";
  if (seed_output.empty()) {
    fs::create_symlink(real, interpreter);
  } else {
    std::ofstream(interpreter) << "#!/bin/sh\nprintf '%s' '" << seed_output << "' > out_n0.json\n";
    fs::permissions(interpreter, fs::perms::owner_all);
  }
  return home;
}

struct ChildRun {
  double seconds;
  std::string out;  // the child's standard output, when asked for
  std::string err;  // the child's standard error
};

// Runs a program to its end with standard output kept (or discarded) and standard error kept.
ChildRun run_child(const std::vector<std::string>& argv, bool keep_output = false) {
  const fs::path out_path =
      fs::temp_directory_path() / ("kelvo_bench_out_" + std::to_string(getpid()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, keep_output ? out_path.c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const fs::path err_path = out_path.string() + ".err";
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  auto slurp = [](const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  ChildRun run{seconds, keep_output ? slurp(out_path) : "", slurp(err_path)};
  std::error_code ignored;
  fs::remove(out_path, ignored);
  fs::remove(err_path, ignored);
  return run;
}

// The JSON object on the last line of a child's standard error.
json last_line(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return json::parse(trimmed.substr(trimmed.rfind('\n') + 1));
}

double peer_seconds(const std::string& python, const std::string& peer, const std::string& mode,
                    int arg) {
  ChildRun run = run_child({python, peer, mode, std::to_string(arg)}, true);
  return json::parse(run.out).at("seconds").get<double>();
}

struct Engine {
  std::shared_ptr<testing_support::RecordingApp> recorder =
      std::make_shared<testing_support::RecordingApp>();
  shell::AppHandle app{recorder};
  RunState run_state;
  Engine() { run_state.value = RunStateValue::Running; }
  double time_run(const Script& script) {
    const auto start = Clock::now();
    NodeResults results = run_script(script, {}, app, run_state);
    return seconds_since(start);
  }
};

// Standard output of the engine's log lines is discarded while timing.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// Child mode: one run of a chain, then the peak memory above what the built script held.
int child_chain_memory(int length) {
  Script script = chain(length);
  const long before = current_kb();
  Engine engine;
  {
    QuietStdout quiet;
    engine.time_run(script);
  }
  std::cout << json{{"script_kb", before}, {"peak_kb", peak_kb()}}.dump() << "\n";
  return 0;
}

// Child mode: a whole run of a project through start_engine, until "stopped".
int child_whole_run(const std::string& data_dir, const std::string& project) {
  auto [recorder, app] = testing_support::RecordingApp::make(fs::path(data_dir));
  auto engine = ZorvikEngine::create();
  app.managed_state().manage(engine);
  start_engine(*engine, app, project);
  recorder->wait_for(
      [](const auto& events) {
        for (const auto& e : events)
          if (e.name == "engine_state" && e.payload == "stopped") return true;
        return false;
      },
      std::chrono::minutes(10));
  stop_and_join(*engine);
  std::fprintf(stderr, "\n%s\n", json{{"peak_kb", peak_kb()}}.dump().c_str());
  return 0;
}

json file_node(const Node& node) {
  if (node.node_type == NodeType::Code)
    return {{"id", node.id},
            {"type", "code"},
            {"data", {{"label", node.label}, {"start", true}, {"code", kSeedCode}}}};
  const auto& data = std::get<TransformData>(node.data);
  return {{"id", node.id},
          {"type", "transform"},
          {"data",
           {{"label", node.label}, {"from_type", *data.from_type}, {"to_type", *data.to_type}}}};
}

void write_project(const fs::path& path, int length) {
  const Script script = chain(length);
  json nodes = json::array();
  for (const auto& node : script.nodes) nodes.push_back(file_node(node));
  json edges = json::array();
  for (const auto& edge : script.edges)
    edges.push_back({{"source", edge.source}, {"target", edge.target}});
  json document = {{"title", "chain"},
                   {"scripts", json::array({{{"id", "s"}, {"nodes", nodes}, {"edges", edges}}})}};
  std::ofstream(path) << document.dump();
}

void row(const std::string& what, double engine, double peer, const std::string& unit) {
  std::printf("%-52s %12.3f %12.3f %8.2f  %s\n", what.c_str(), engine, peer, engine / peer,
              unit.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc >= 3 && std::string(argv[1]) == "--chain-memory")
    return child_chain_memory(std::atoi(argv[2]));
  if (argc >= 4 && std::string(argv[1]) == "--whole-run") return child_whole_run(argv[2], argv[3]);
  if (argc >= 3 && std::string(argv[1]) == "--phases") {
    auto report = [](const char* what) {
      std::printf("%s: rss %ld hwm %ld\n", what, current_kb(), peak_kb());
    };
    report("start");
    auto document = load_graph_file(argv[2]);
    report("loaded");
    const auto& graph = document.value();
    ParamMap params = build_param_map(graph);
    report("params");
    std::vector<Script> scripts = parse_scripts(graph);
    report("scripts");
    document.value() = nullptr;
    report("freed");
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--profile-chain") {
    // For a profiler: the in-process chain, 500,000 nodes in all.
    const fs::path home = make_home(real_python(), "\"2.5\"");
    setenv("HOME", home.c_str(), 1);
    const Script script = chain(std::atoi(argv[2]));
    Engine engine;
    QuietStdout quiet;
    for (int r = 0; r < 500000 / std::atoi(argv[2]); ++r) engine.time_run(script);
    fs::remove_all(home);
    return 0;
  }
  const bool quick = argc >= 2 && std::string(argv[1]) == "quick";

  const std::string python = real_python();
  const std::string peer = (fs::path(KELVO_BENCH_DIR) / "chain_peer.py").string();
  std::printf("python: %s\n", python.c_str());
  std::printf("%-52s %12s %12s %8s\n", "case", "engine", "python", "ratio");

  // In process, with the shell-script interpreter for the seed. The chain's own time is taken
  // between the "record" events of a Data node before it and one after it, less the first Data
  // node's fixed pause, so the seed's process start stays out of the figure.
  const fs::path fake_home = make_home(python, "\"2.5\"");
  setenv("HOME", fake_home.c_str(), 1);
  unsetenv("ZORVIK_MINIFORGE_INSTALLER");
  {
    std::vector<double> per_node;
    for (int length : {10000, 100000}) {
      const Script script = timed_chain(length);
      const ParamMap params{{"d_first", {{"input", "n0"}}},
                            {"d_last", {{"input", id_of(length - 1)}}}};
      auto backend = std::make_shared<TimingApp>();
      shell::AppHandle app(backend);
      RunState run_state;
      run_state.value = RunStateValue::Running;
      std::vector<double> times;
      std::vector<double> faults;
      {
        QuietStdout quiet;
        for (int r = 0; r < (length > 10000 ? 5 : 9); ++r) {
          backend->times.clear();
          backend->faults.clear();
          const NodeResults results = run_script(script, params, app, run_state);
          if (backend->times.size() != 2 || results.at(id_of(length - 1)).output != json(2.5)) {
            std::fprintf(stderr, "the chain did not run through\n");
            return 1;
          }
          times.push_back(
              std::chrono::duration<double>(backend->times[1] - backend->times[0]).count() - 0.5);
          faults.push_back(static_cast<double>(backend->faults[1] - backend->faults[0]));
        }
      }
      const double python_time = peer_seconds(python, peer, "chain", length);
      per_node.push_back(median(times) / (length - 1));
      row("Transform chain, " + std::to_string(length) + " nodes, in process",
          per_node.back() * 1e6, python_time / (length - 1) * 1e6,
          "us per node (" + std::to_string(static_cast<long>(median(faults))) +
              " page faults in the chain)");
    }
    std::printf("%-52s %12.2f\n", "per-node cost, 100k over 10k", per_node[1] / per_node[0]);
  }

  {
    ChildRun run = run_child({self, "--chain-memory", "100000"}, true);
    const json figures = json::parse(run.out);
    const double per_node =
        (figures.at("peak_kb").get<double>() - figures.at("script_kb").get<double>()) * 1024 / 1e5;
    std::printf("%-52s %12.0f %12s %8s  bytes per node above the built script (peak %ld KiB)\n",
                "Memory of a 100k-node chain run", per_node, "", "",
                figures.at("peak_kb").get<long>());
  }

  // The Loop and the While as the last node of 1-, 1k- and 10k-node chains: the node alone, on
  // the context that a run of the chain leaves (its node list and every output).
  for (int size : {1, 1000, 10000}) {
    if (quick && size == 10000) continue;
    Engine engine;
    auto state = ZorvikEngine::create();
    state->run_state->value = RunStateValue::Running;
    engine.recorder->managed_state().manage(state);
    Script script = chain(size);
    NodeResults results;
    {
      QuietStdout quiet;
      results = run_script(script, {}, engine.app, engine.run_state);
    }
    NodeContext base;
    // The results name their ids by the script's, so they are read before the script grows.
    for (const auto& [id, result] : results)
      if (result.output) base[id] = *result.output;
    const Node loop = thousand_loop();
    Node body = transform("wb", "flag", "string", "bool");
    body.parent = "w";
    const Node w{"w",   NodeType::While, "while", WhileData{std::vector<std::string>{"wb"}},
                 false, std::nullopt};
    script.nodes.push_back(loop);
    script.nodes.push_back(body);
    script.nodes.push_back(w);
    script.index.reset();
    base["__nodes"] = nodes_to_json(script.nodes);
    base["flag"] = "true";

    const int repeats = size >= 10000 ? 5 : 9;
    auto time_node = [&](const Node& node, std::size_t records) {
      std::vector<double> times;
      for (int r = 0; r < repeats; ++r) {
        NodeContext context = base;
        const auto start = Clock::now();
        HandlerResult result = execute_node(node, context, {}, engine.app);
        times.push_back(seconds_since(start));
        if (!result.output || result.output->size() != records) {
          std::fprintf(stderr, "%s did not run through\n", node.id.c_str());
          std::exit(1);
        }
      }
      return median(times);
    };
    row("Loop of 1,000 in a " + std::to_string(size) + "-node script", time_node(loop, 1000) * 1e3,
        peer_seconds(python, peer, "loop", size) * 1e3, "ms");
    row("While of 1,001 passes in a " + std::to_string(size) + "-node script",
        time_node(w, 1001) * 1e3, peer_seconds(python, peer, "while", size) * 1e3, "ms");
  }

  // The whole program: a 100k-node chain file through start_engine, against the peer reading
  // the same file. Both start the real interpreter once, for the seed.
  {
    const fs::path home = make_home(python, "");
    setenv("HOME", home.c_str(), 1);
    const fs::path data = temp_dir();
    fs::create_directories(data / "projects");
    const fs::path project = data / "projects" / "chain.kelvo.json";
    write_project(project, 100000);
    std::vector<double> engine_times, peer_times;
    long engine_rss = 0, peer_rss = 0;
    for (int r = 0; r < 5; ++r) {
      // Each goes first in turn, so that neither always finds the file and the machine as the
      // other left them.
      ChildRun ours, theirs;
      if (r % 2 == 0) ours = run_child({self, "--whole-run", data.string(), "chain"});
      theirs = run_child({python, peer, "file", project.string()});
      if (r % 2 == 1) ours = run_child({self, "--whole-run", data.string(), "chain"});
      engine_times.push_back(ours.seconds);
      peer_times.push_back(theirs.seconds);
      engine_rss = std::max(engine_rss, last_line(ours.err).at("peak_kb").get<long>());
      peer_rss = std::max(peer_rss, last_line(theirs.err).at("peak_kb").get<long>());
    }
    row("Whole run of a 100k-node chain file", median(engine_times) * 1e3, median(peer_times) * 1e3,
        "ms");
    row("Whole run, peak memory", engine_rss / 1024.0, peer_rss / 1024.0,
        "MiB (file " + std::to_string(fs::file_size(project) / 1024) + " KiB; " +
            std::to_string(engine_rss * 1024 / 100000) + " bytes per node)");
    fs::remove_all(data);
    fs::remove_all(home);
  }
  fs::remove_all(fake_home);
  return 0;
}
