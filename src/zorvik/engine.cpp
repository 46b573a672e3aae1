#include "zorvik/engine.hpp"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "zorvik/dependency.hpp"
#include "zorvik/engine_test_hook.hpp"
#include "zorvik/graph_file.hpp"
#include "zorvik/python_provisioning.hpp"
#include "zorvik/run_error.hpp"
#include "zorvik/run_report.hpp"
#include "zorvik/script_worker.hpp"

namespace zorvik {

using platform::log_err;
using platform::log_out;

namespace {

std::mutex g_hook_mutex;
std::function<void(std::function<void()>)> g_monitor_hook;
std::function<void()> g_thread_start_hook;

void before_thread_start() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_thread_start_hook;
  }
  if (hook) hook();
}

void send_state(const shell::AppHandle& app, const char* name) {
  try {
    app.emit("engine_state", name);
  } catch (...) {
    // A failure to send the event is ignored.
  }
}

// NUL too: the file name would end there, naming another project's file.
bool is_refused_identifier(const std::string& project) {
  return project.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos ||
         project.find("..") != std::string::npos;
}

// The identifier as a log line can carry it.
std::string shown_identifier(const std::string& project) {
  std::string shown;
  for (char c : project) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return shown;
}

std::string format_dependencies(const DependencySet& names) {
  std::string out = "{";
  bool first = true;
  for (const auto& name : names) {
    if (!first) out += ", ";
    first = false;
    out += quote_text(name);
  }
  out += "}";
  return out;
}

// Waits for the run's script threads, last started first, then ends the run. A monitor whose
// run has been replaced by a later start does nothing: that run is not its own.
void run_monitor(shell::AppHandle app, std::shared_ptr<WorkerList> workers,
                 std::shared_ptr<RunState> run_state, std::uint64_t generation) {
  std::lock_guard list_lock(workers->mutex);
  if (workers->generation != generation) return;
  while (!workers->handles.empty()) {
    std::thread worker = std::move(workers->handles.back());
    workers->handles.pop_back();
    if (worker.joinable()) worker.join();
  }
  // The run has ended only once nothing its nodes started is left.
  run_state->children.settle();
  std::lock_guard state_lock(run_state->mutex);
  run_state->value = RunStateValue::Stopped;
  run_state->changed.notify_all();
  send_state(app, "stopped");
}

void start_monitor(const shell::AppHandle& app, const ZorvikEngine& engine,
                   std::uint64_t generation) {
  std::function<void()> body = [app, workers = engine.workers, run_state = engine.run_state,
                                generation] { run_monitor(app, workers, run_state, generation); };
  std::thread([body = std::move(body)]() mutable {
    std::function<void(std::function<void()>)> hook;
    {
      std::lock_guard lock(g_hook_mutex);
      hook = g_monitor_hook;
    }
    if (hook) {
      hook(std::move(body));
    } else {
      body();
    }
  }).detach();
}

// The run could not be started after "running" was sent: end what was started and say so.
void abandon_run(ZorvikEngine& engine, const shell::AppHandle& app) {
  stop_and_join(engine);
  send_state(app, "stopped");
}

// Everything a start does once "running" has gone out. A failure to start a thread, or any
// other, is left to the caller, which ends what was started.
void launch_run(const shell::AppHandle& app, ZorvikEngine& engine, const std::string& project_path,
                const std::string& python, std::uint64_t generation) {
  log_out("[ZorvikEngine] Running graph from: " + project_path);
  log_out("[ZorvikEngine] Using bundled Python at: " + python);

  // Read without keeping the whole document: a large project's parsed form would outweigh
  // everything the run itself holds.
  auto graph = read_project_graph(project_path);
  if (!graph) {
    log_err("[ZorvikEngine] Error loading node graph: " + graph.error());
    send_start_error(app, "Error loading node graph: " + graph.error());
    // Nothing will run, so the page is told the run has ended rather than left waiting.
    set_state(*engine.run_state, RunStateValue::Stopped);
    send_state(app, "stopped");
    return;
  }
  auto& [scripts, params, dependencies] = *graph;

  log_out("[ZorvikEngine] Dependencies found: " + format_dependencies(dependencies));
  install_missing_packages(python, dependencies);

  for (size_t n = 0; n < scripts.size(); ++n) {
    log_out("[ZorvikEngine] Script " + std::to_string(n + 1) + ":");
    before_thread_start();
    // The slot first: once the thread runs, nothing may throw before the list holds it.
    {
      std::lock_guard list_lock(engine.workers->mutex);
      engine.workers->handles.reserve(engine.workers->handles.size() + 1);
    }
    // The last thread takes the map itself.
    std::thread worker(run_script_thread, std::move(scripts[n]),
                       n + 1 == scripts.size() ? std::move(params) : params, app, engine.run_state);
    std::lock_guard list_lock(engine.workers->mutex);
    engine.workers->handles.push_back(std::move(worker));
  }
  before_thread_start();
  start_monitor(app, engine, generation);
}

}  // namespace

void set_run_monitor_hook(std::function<void(std::function<void()>)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_monitor_hook = std::move(hook);
}

void set_thread_start_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_thread_start_hook = std::move(hook);
}

void set_state(RunState& state, RunStateValue value) {
  std::lock_guard lock(state.mutex);
  state.value = value;
  state.changed.notify_all();
}

void stop_and_join(ZorvikEngine& engine) {
  set_state(*engine.run_state, RunStateValue::Stopped);
  // A Code node whose child never exits would otherwise hold its worker, and this call, forever.
  engine.run_state->children.terminate_all();
  std::lock_guard list_lock(engine.workers->mutex);
  std::vector<std::thread> handles = std::move(engine.workers->handles);
  engine.workers->handles.clear();
  for (auto& worker : handles)
    if (worker.joinable()) worker.join();
  engine.run_state->children.settle();
}

void start_engine(ZorvikEngine& engine, const shell::AppHandle& app, const std::string& project) {
  log_out("[ZorvikEngine] Logging initialized");
  log_out("Starting engine");

  stop_and_join(engine);

  if (is_refused_identifier(project)) {
    const std::string reason = "Refusing project identifier '" + shown_identifier(project) +
                               "': it must not contain '/', '\\', ':', '..' or NUL";
    log_err("[ZorvikEngine] " + reason);
    send_start_error(app, reason);
    return;
  }

  auto data_dir = app.local_data_dir();
  if (!data_dir) {
    log_err("[ZorvikEngine] Error finding the local data directory: " + data_dir.error());
    send_start_error(app, "Error finding the local data directory: " + data_dir.error());
    return;
  }
  const std::filesystem::path projects_dir = *data_dir / "projects";
  const std::string project_path = (projects_dir / (project + ".kelvo.json")).string();
  {
    std::error_code ignored;  // a failure shows up when the file is read
    std::filesystem::create_directories(projects_dir, ignored);
  }

  log_out(project_path);

  const std::optional<std::string> python = resolve_python();
  if (!python) {
    log_err("[ZorvikEngine][FATAL] No usable Python interpreter found. Exiting.");
    // Only this start ends, whatever the log line says.
    send_start_error(app, "No usable Python interpreter found");
    return;
  }

  log_out("[ZorvikEngine] System resources check (stub)");

  const std::string work_dir = "/tmp/zorvik_run_" + project;
  {
    std::error_code error;
    std::filesystem::create_directories(work_dir, error);
    // An existing file of that name is no working directory.
    if (!error && !std::filesystem::is_directory(work_dir))
      error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
      log_err("[ZorvikEngine] Error creating working directory: " + error.message());
      send_start_error(app, "Error creating working directory: " + error.message());
      return;
    }
  }
  log_out("[ZorvikEngine] Working directory: " + work_dir);

  // From here on the run is this start's: a monitor of an earlier run that has not yet
  // acted leaves it alone.
  std::uint64_t generation = 0;
  {
    std::lock_guard list_lock(engine.workers->mutex);
    generation = ++engine.workers->generation;
  }
  engine.run_state->children.reopen();
  set_state(*engine.run_state, RunStateValue::Running);
  send_state(app, "running");

  try {
    launch_run(app, engine, project_path, *python, generation);
  } catch (const std::exception& e) {
    // Whatever failed, the page has heard "running" and must hear the run end.
    log_err("[ZorvikEngine] Error starting the run: " + std::string(e.what()));
    send_start_error(app, "Error starting the run: " + std::string(e.what()));
    abandon_run(engine, app);
  }
}

void pause_engine(ZorvikEngine& engine, const shell::AppHandle& app) {
  log_out("[ZorvikEngine] Pausing engine");
  set_state(*engine.run_state, RunStateValue::Paused);
  send_state(app, "paused");
}

void continue_engine(ZorvikEngine& engine, const shell::AppHandle& app) {
  log_out("[ZorvikEngine] Continuing engine");
  set_state(*engine.run_state, RunStateValue::Running);
  send_state(app, "running");
}

void stop_engine(ZorvikEngine& engine, const shell::AppHandle& app) {
  log_out("[ZorvikEngine] Stopping engine");
  stop_and_join(engine);
  send_state(app, "stopped");
}

}  // namespace zorvik
