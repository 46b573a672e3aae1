#pragma once
// The engine tests' fixture: a HOME with the machine's python3 as the private interpreter, the
// captured standard streams, project files in a temporary data directory, and waits on events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "support/recording_app.hpp"
#include "support/stream_capture.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/engine.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/engine_test_hook.hpp"

namespace engine_test {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::RecordedEvent;
using zorvik::RunStateValue;
using zorvik::ZorvikEngine;

inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A HOME whose private interpreter links to the machine's real python3 binary, so that no run
// provisions anything and Code nodes start fast.
class PythonHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_dir_.emplace();
    const fs::path& home = home_dir_->path();
    const std::string real = run_command("python3 -c 'import sys; print(sys.executable)'");
    ASSERT_FALSE(real.empty()) << "no python3 on this machine";
    fs::create_directories(home / ".zorvik_miniforge" / "bin");
    fs::create_symlink(real, home / ".zorvik_miniforge" / "bin" / "python3");
    setenv("HOME", home.c_str(), 1);
    unsetenv("ZORVIK_MINIFORGE_INSTALLER");
  }
  void TearDown() override { home_dir_.reset(); }
  static std::string interpreter() {
    return (fs::path(std::getenv("HOME")) / ".zorvik_miniforge" / "bin" / "python3").string();
  }

 private:
  std::optional<testing_support::TempDir> home_dir_;
};

// Inline, so it is registered once however many test files include this.
inline const auto* const kPythonHome = ::testing::AddGlobalTestEnvironment(new PythonHome);

// Standard output and standard error while it lives; every thread's lines, and those of child
// processes, land there.
class CapturedStreams {
 public:
  void finish() {
    if (done_) return;
    done_ = true;
    out_text_ = out_.take();
    err_text_ = err_.take();
  }
  const std::string& out() {
    finish();
    return out_text_;
  }
  const std::string& err() {
    finish();
    return err_text_;
  }

 private:
  testing_support::StreamCapture out_{STDOUT_FILENO};
  testing_support::StreamCapture err_{STDERR_FILENO};
  bool done_ = false;
  std::string out_text_, err_text_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool has_line_starting(const std::string& text, const std::string& prefix) {
  for (const auto& line : lines_of(text))
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

// The engine events in order, as "engine_state:<payload>" or "record".
inline std::vector<std::string> event_names(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events)
    names.push_back(e.name == "engine_state" ? "engine_state:" + e.payload.get<std::string>()
                                             : e.name);
  return names;
}

inline size_t count_stopped(const std::vector<RecordedEvent>& events) {
  return std::count_if(events.begin(), events.end(), [](const RecordedEvent& e) {
    return e.name == "engine_state" && e.payload == "stopped";
  });
}

// A recording handle that can act when a Data node emits, on the worker's own thread: the test
// can pause the run at a known point, between two nodes.
// Runs action on every "record" packet the app emits; set before the run starts.
inline void on_record(testing_support::RecordingApp& app,
                      std::function<void(const json& packet)> action) {
  app.on_emit = [action = std::move(action)](const std::string& event, const json& payload) {
    if (event == "record") action(payload);
  };
}

inline RunStateValue state_of(ZorvikEngine& engine) {
  std::lock_guard lock(engine.run_state->mutex);
  return engine.run_state->value;
}

// True once a run monitor holds the worker list (it keeps it while it waits for the workers).
inline bool wait_until_monitor_holds_list(ZorvikEngine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!engine.workers->mutex.try_lock()) return true;
    engine.workers->mutex.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline size_t worker_count(ZorvikEngine& engine) {
  std::lock_guard lock(engine.workers->mutex);
  return engine.workers->handles.size();
}

// t passes on the node list, d publishes it and u would pass on d's output: a pause made when
// d emits holds the script before u.
inline json three_node_script(const std::string& tag) {
  return {{"nodes",
           {{{"id", "t"}, {"type", "transform"}, {"data", {{"label", "__nodes"}, {"start", true}}}},
            {{"id", "d"}, {"type", "data"}, {"data", {{"label", "d"}, {"tag", tag}}}},
            {{"id", "u"}, {"type", "transform"}, {"data", {{"label", "d"}}}}}},
          {"edges", {{{"source", "t"}, {"target", "d"}}, {{"source", "d"}, {"target", "u"}}}}};
}

inline json project_of(std::vector<json> scripts) { return {{"scripts", scripts}}; }

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<testing_support::RecordingApp>(data_dir_);
    app_ = std::make_unique<shell::AppHandle>(recorder_);
    // As in the application: handlers reach the run state through the managed state.
    recorder_->managed_state().manage(engine_);
  }

  void TearDown() override {
    zorvik::set_run_monitor_hook(nullptr);
    zorvik::stop_and_join(*engine_);
    std::error_code ignored;
    for (const auto& id : ids_) fs::remove_all("/tmp/zorvik_run_" + id, ignored);
  }

  // A project identifier of this process, so parallel test processes never share a directory.
  std::string id_for(const std::string& name) {
    std::string id = "kelvo-test-" + std::to_string(getpid()) + "-" + name;
    ids_.push_back(id);
    return id;
  }

  std::string project_path(const std::string& id) const {
    return (data_dir_ / "projects" / (id + ".kelvo.json")).string();
  }

  std::string write_project(const std::string& name, const std::string& text) {
    const std::string id = id_for(name);
    fs::create_directories(data_dir_ / "projects");
    std::ofstream(project_path(id), std::ios::binary) << text;
    return id;
  }
  std::string write_project(const std::string& name, const json& document) {
    return write_project(name, document.dump());
  }

  bool wait_for_stopped(size_t count) {
    return recorder_->wait_for([&](const auto& events) { return count_stopped(events) >= count; });
  }

  std::vector<std::string> events() const { return event_names(recorder_->events()); }

  const shell::AppHandle& app() const { return *app_; }

  testing_support::TempDir data_;
  const fs::path data_dir_ = data_.path();
  std::shared_ptr<testing_support::RecordingApp> recorder_;
  std::unique_ptr<shell::AppHandle> app_;
  std::shared_ptr<ZorvikEngine> engine_ = ZorvikEngine::create();
  std::vector<std::string> ids_;
};

}  // namespace engine_test
