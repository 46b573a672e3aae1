// Starting children from a process of the window's size: a script of chained Code nodes, run by
// run_script as a run runs it ("chain"), against as many bare starts of the same wrapper by
// posix_spawn ("bare"); and, without Python, ChildProcess runs of `true` ("child") against bare
// posix_spawn starts of it ("spawn"). Each first allocates and touches as much memory as the
// window's process holds, so that a start that copied the address space would show.
//
// Run each as a whole process, in turn (one line):
//   farm-bench -n 20 --vs 'build/bench/spawn_bench bare 20 PYTHON'
//     -- build/bench/spawn_bench chain 20 PYTHON
// PYTHON is the interpreter binary (python3 -c 'import sys; print(sys.executable)'); without it
// the bench asks python3, which costs a start of its own.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/temp_dir.hpp"
#include "support/recording_app.hpp"
#include "zorvik/engine.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/handlers/code_node.hpp"
#include "zorvik/script_worker.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zorvik;

constexpr std::size_t kWindowBytes = std::size_t{150} << 20;
const char* kCode = "def main(x=0):\n    return x + 1\n";

std::string id_of(int i) { return "n" + std::to_string(i); }

int run_chain(int length) {
  auto [backend, app] = testing_support::RecordingApp::make();
  auto engine = ZorvikEngine::create();
  backend->managed_state().manage(engine);
  Script script;
  ParamMap params;
  for (int i = 0; i < length; ++i) {
    script.nodes.push_back(
        Node{id_of(i), NodeType::Code, id_of(i), CodeData{kCode}, i == 0, std::nullopt});
    if (i > 0) {
      script.edges.push_back({id_of(i - 1), id_of(i)});
      params[id_of(i)]["x"] = id_of(i - 1);
    }
  }
  set_state(*engine->run_state, RunStateValue::Running);
  const NodeResults results = run_script(script, params, app, *engine->run_state);
  engine->run_state->children.settle();
  const std::string last = id_of(length - 1);
  if (!results.count(last) || results.at(last).output != nlohmann::json(length)) {
    std::fprintf(stderr, "the chain did not run through\n");
    return 1;
  }
  return 0;
}

int run_children(int count) {
  platform::ChildSpec spec;
  spec.program = "/bin/true";
  for (int i = 0; i < count; ++i) {
    auto ran = platform::run_child(spec);
    if (!ran || !platform::exited_with(ran->status, 0)) {
      std::fprintf(stderr, "a child failed\n");
      return 1;
    }
  }
  return 0;
}

// Starts the program with one argument in dir, count times, each waited for.
int run_bare(int count, const std::string& program, const std::string& arg, const fs::path& dir) {
  for (int i = 0; i < count; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()),
                            nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "a bare start failed\n");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "chain" && mode != "bare" && mode != "child" && mode != "spawn") {
    std::fprintf(stderr, "usage: spawn_bench chain|bare|child|spawn [count] [python]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  std::string python = argc > 3 ? argv[3] : "";
  if (python.empty()) {
    platform::ChildSpec ask;
    ask.program = "python3";
    ask.args = {"-c", "import sys; print(sys.executable, end='')"};
    python = platform::run_child(ask).value().out;
  }

  // The window's process holds about this much, all of it touched.
  std::vector<char> window(kWindowBytes);
  std::memset(window.data(), 1, window.size());

  // The private interpreter is present, so provisioning is one file check.
  const auto home = platform::TempDir::create().value();
  const fs::path bin = home.path() / ".zorvik_miniforge" / "bin";
  fs::create_directories(bin);
  fs::create_symlink(python, bin / "python3");
  ::setenv("HOME", home.path().c_str(), 1);

  const fs::path dir = home.path();
  const std::string wrapper = (dir / "wrapper_n.py").string();
  std::ofstream(dir / "node_n.py") << kCode;
  std::ofstream(dir / "args_n.json") << "{}";
  std::ofstream(wrapper) << format_wrapper(dir.string(), "n", (dir / "args_n.json").string(),
                                           (dir / "out_n.json").string());

  int rc = 0;
  if (mode == "chain") rc = run_chain(count);
  if (mode == "bare") rc = run_bare(count, python, wrapper, dir);
  if (mode == "child") rc = run_children(count);
  if (mode == "spawn") rc = run_bare(count, "/bin/true", "", dir);
  // Keeps the memory in use until the end.
  volatile char last = window.back();
  (void)last;
  return rc;
}
