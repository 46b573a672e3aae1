#include "zorvik/engine.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/processes.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/engine_test_hook.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::RecordedEvent;

std::string run_command(const std::string& command) {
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

const auto* const kPythonHome = ::testing::AddGlobalTestEnvironment(new PythonHome);

// Sends standard output and standard error to files while it lives; every thread's lines land
// there.
class CapturedStreams {
 public:
  CapturedStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = redirect(STDOUT_FILENO);
    err_ = redirect(STDERR_FILENO);
  }
  ~CapturedStreams() { finish(); }

  void finish() {
    if (done_) return;
    done_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    out_text_ = restore(out_, STDOUT_FILENO);
    err_text_ = restore(err_, STDERR_FILENO);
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
  struct Redirect {
    int saved = -1;
    std::string path;
  };

  static Redirect redirect(int fd) {
    char path[] = "/tmp/kelvo_capture_XXXXXX";
    const int file = mkstemp(path);
    Redirect r{dup(fd), path};
    dup2(file, fd);
    close(file);
    return r;
  }
  static std::string restore(const Redirect& r, int fd) {
    dup2(r.saved, fd);
    close(r.saved);
    std::ifstream in(r.path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(r.path.c_str());
    return text.str();
  }

  Redirect out_, err_;
  bool done_ = false;
  std::string out_text_, err_text_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_line_starting(const std::string& text, const std::string& prefix) {
  for (const auto& line : lines_of(text))
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

// The engine events in order, as "engine_state:<payload>" or "record".
std::vector<std::string> event_names(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events)
    names.push_back(e.name == "engine_state" ? "engine_state:" + e.payload.get<std::string>()
                                             : e.name);
  return names;
}

size_t count_stopped(const std::vector<RecordedEvent>& events) {
  return std::count_if(events.begin(), events.end(), [](const RecordedEvent& e) {
    return e.name == "engine_state" && e.payload == "stopped";
  });
}

// A recording handle that can act when a Data node emits, on the worker's own thread: the test
// can pause the run at a known point, between two nodes.
// Runs action on every "record" packet the app emits; set before the run starts.
void on_record(testing_support::RecordingApp& app, std::function<void(const json& packet)> action) {
  app.on_emit = [action = std::move(action)](const std::string& event, const json& payload) {
    if (event == "record") action(payload);
  };
}

RunStateValue state_of(ZorvikEngine& engine) {
  std::lock_guard lock(engine.run_state->mutex);
  return engine.run_state->value;
}

// True once a run monitor holds the worker list (it keeps it while it waits for the workers).
bool wait_until_monitor_holds_list(ZorvikEngine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!engine.workers->mutex.try_lock()) return true;
    engine.workers->mutex.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

size_t worker_count(ZorvikEngine& engine) {
  std::lock_guard lock(engine.workers->mutex);
  return engine.workers->handles.size();
}

// t passes on the node list, d publishes it and u would pass on d's output: a pause made when
// d emits holds the script before u.
json three_node_script(const std::string& tag) {
  return {{"nodes",
           {{{"id", "t"}, {"type", "transform"}, {"data", {{"label", "__nodes"}, {"start", true}}}},
            {{"id", "d"}, {"type", "data"}, {"data", {{"label", "d"}, {"tag", tag}}}},
            {{"id", "u"}, {"type", "transform"}, {"data", {{"label", "d"}}}}}},
          {"edges", {{{"source", "t"}, {"target", "d"}}, {{"source", "d"}, {"target", "u"}}}}};
}

json project_of(std::vector<json> scripts) { return {{"scripts", scripts}}; }

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<testing_support::RecordingApp>(data_dir_);
    app_ = std::make_unique<shell::AppHandle>(recorder_);
    // As in the application: handlers reach the run state through the managed state.
    recorder_->managed_state().manage(engine_);
  }

  void TearDown() override {
    set_run_monitor_hook(nullptr);
    stop_and_join(*engine_);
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

TEST_F(Engine, InitialStateHasNoRun) {
  EXPECT_EQ(state_of(*engine_), RunStateValue::Initial);
  EXPECT_EQ(worker_count(*engine_), 0u);
}

TEST_F(Engine, ZeroScriptsRunsAndStopsAtOnce) {
  const std::string id = write_project("zero", json{{"scripts", json::array()}});
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:running", "engine_state:stopped"}));
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const std::string path = project_path(id);
  EXPECT_EQ(lines_of(streams.out()),
            (std::vector<std::string>{
                "[ZorvikEngine] Logging initialized", "Starting engine", path,
                "[ZorvikEngine] System resources check (stub)",
                "[ZorvikEngine] Working directory: /tmp/zorvik_run_" + id,
                "[ZorvikEngine] Running graph from: " + path,
                "[ZorvikEngine] Using bundled Python at: " + PythonHome::interpreter(),
                "[ZorvikEngine] Dependencies found: {}"}));
  EXPECT_EQ(streams.err(), "");
  EXPECT_TRUE(fs::is_directory("/tmp/zorvik_run_" + id));
}

TEST_F(Engine, TwoScriptsAreNumberedInOrder) {
  const std::string id =
      write_project("two", project_of({three_node_script("one"), three_node_script("two")}));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  const auto lines = lines_of(streams.out());
  const auto first = std::find(lines.begin(), lines.end(), "[ZorvikEngine] Script 1:");
  const auto second = std::find(lines.begin(), lines.end(), "[ZorvikEngine] Script 2:");
  ASSERT_NE(first, lines.end()) << streams.out();
  ASSERT_NE(second, lines.end()) << streams.out();
  EXPECT_LT(first, second);
  // Each script wrote its own order and its three report lines, each line whole.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Execution order: [\"t\", \"d\", \"u\"]"), 2);
  for (const char* node : {"    Node t: ", "    Node d: ", "    Node u: "}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(node, 0) == 0; }),
              2)
        << node << "\n"
        << streams.out();
  }
  const auto tags = recorder_->payloads("record");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(events().front(), "engine_state:running");
  EXPECT_EQ(events().back(), "engine_state:stopped");
}

TEST_F(Engine, StopDuringRunSendsStoppedTwiceAfterEveryWorkerEnded) {
  const std::string id = write_project("stop", project_of({three_node_script("s")}));
  std::promise<void> emitted;
  on_record(*recorder_, [&](const json&) { emitted.set_value(); });
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  emitted.get_future().wait();  // the worker is inside the Data node

  stop_engine(*engine_, app());
  // The worker has written its report before stop_engine came back.
  EXPECT_EQ(worker_count(*engine_), 0u);
  const auto when_stopped = recorder_->events();
  EXPECT_GE(count_stopped(when_stopped), 1u);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();

  EXPECT_TRUE(has_line(streams.out(), "[ZorvikEngine] Stopping engine"));
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node d: output=Some(")) << streams.out();
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const auto names = events();
  EXPECT_EQ(names, (std::vector<std::string>{"engine_state:running", "record",
                                             "engine_state:stopped", "engine_state:stopped"}));
}

TEST_F(Engine, PauseThenStopWakesThePausedWorker) {
  const std::string id = write_project("pause-stop", project_of({three_node_script("p")}));
  on_record(*recorder_, [&](const json&) { pause_engine(*engine_, app()); });
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));
  EXPECT_EQ(state_of(*engine_), RunStateValue::Paused);

  stop_engine(*engine_, app());
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();

  EXPECT_EQ(events(),
            (std::vector<std::string>{"engine_state:running", "record", "engine_state:paused",
                                      "engine_state:stopped", "engine_state:stopped"}));
  // The pause came while d ran: d finished, u never started.
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node t: ")) << streams.out();
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node d: ")) << streams.out();
  EXPECT_FALSE(has_line_starting(streams.out(), "    Node u: ")) << streams.out();
  EXPECT_TRUE(has_line(streams.out(), "[ZorvikEngine] Pausing engine"));
}

TEST_F(Engine, PauseThenStartEndsThePausedRunFirst) {
  const std::string first = write_project("pause-start", project_of({three_node_script("p")}));
  const std::string second = write_project("after", json{{"scripts", json::array()}});
  on_record(*recorder_, [&](const json&) { pause_engine(*engine_, app()); });
  CapturedStreams streams;
  start_engine(*engine_, app(), first);
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));

  // As normally, the first run's monitor already waits for its worker; a monitor later than
  // the next start would leave that start's run alone and report nothing.
  ASSERT_TRUE(wait_until_monitor_holds_list(*engine_));
  start_engine(*engine_, app(), second);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();

  // The old monitor's "stopped" comes before the new run's "running"; start never sends one.
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:running", "record",
                                                "engine_state:paused", "engine_state:stopped",
                                                "engine_state:running", "engine_state:stopped"}));
  EXPECT_FALSE(has_line_starting(streams.out(), "    Node u: ")) << streams.out();
}

TEST_F(Engine, PauseAndContinueWithoutRun) {
  CapturedStreams streams;
  pause_engine(*engine_, app());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Paused);
  continue_engine(*engine_, app());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Running);
  streams.finish();
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:paused", "engine_state:running"}));
  EXPECT_EQ(lines_of(streams.out()),
            (std::vector<std::string>{"[ZorvikEngine] Pausing engine",
                                      "[ZorvikEngine] Continuing engine"}));
}

TEST_F(Engine, StartAfterPauseWithoutRunWorks) {
  const std::string id = write_project("after-pause", project_of({three_node_script("a")}));
  CapturedStreams streams;
  pause_engine(*engine_, app());
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:paused", "engine_state:running",
                                                "record", "engine_state:stopped"}));
  EXPECT_TRUE(has_line_starting(streams.out(), "    Node u: output=Some(")) << streams.out();
}

// A project file that cannot be loaded leaves no run behind: the page is told it stopped.
TEST_F(Engine, UnloadableProjectFileEndsTheRun) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
  };
  for (const Case& c : {Case{"not-json", std::string("{\"scripts\": [")},
                        Case{"trailing", std::string("{} extra")}, Case{"missing", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto [recorder, handle] = testing_support::RecordingApp::make(data_dir_);
    const std::string id = c.text ? write_project(c.name, *c.text) : id_for(c.name);
    CapturedStreams streams;
    start_engine(*engine_, handle, id);
    streams.finish();

    EXPECT_EQ(event_names(recorder->events()),
              (std::vector<std::string>{"engine_state:running", "engine_state:stopped"}));
    EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
    EXPECT_EQ(worker_count(*engine_), 0u);
    const auto err = lines_of(streams.err());
    ASSERT_EQ(err.size(), 1u) << streams.err();
    EXPECT_EQ(err[0].rfind("[ZorvikEngine] Error loading node graph: ", 0), 0u) << err[0];
    EXPECT_GT(err[0].size(), std::string("[ZorvikEngine] Error loading node graph: ").size());
    EXPECT_TRUE(has_line(streams.out(),
                         "[ZorvikEngine] Using bundled Python at: " + PythonHome::interpreter()));
    EXPECT_FALSE(has_line_starting(streams.out(), "[ZorvikEngine] Dependencies found"));
  }
}

TEST_F(Engine, RefusedIdentifiersStopThePreviousRunAndSendNothing) {
  for (const std::string& id : {std::string("a/b"), std::string("a\\b"), std::string("c:d"),
                                std::string(".."), std::string("x..y"), std::string("/abs"),
                                std::string("trail/"), std::string("every-kind\0x", 12)}) {
    SCOPED_TRACE(id);
    std::string shown = id;
    if (auto nul = shown.find('\0'); nul != std::string::npos) shown.replace(nul, 1, "\\0");
    auto [recorder, handle] = testing_support::RecordingApp::make(data_dir_);
    set_state(*engine_->run_state, RunStateValue::Running);
    CapturedStreams streams;
    start_engine(*engine_, handle, id);
    streams.finish();

    EXPECT_EQ(lines_of(streams.err()),
              (std::vector<std::string>{"[ZorvikEngine] Refusing project identifier '" + shown +
                                        "': it must not contain '/', '\\', ':', '..' or NUL"}));
    EXPECT_EQ(lines_of(streams.out()),
              (std::vector<std::string>{"[ZorvikEngine] Logging initialized", "Starting engine"}));
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
    EXPECT_FALSE(fs::exists(data_dir_ / "projects"));
  }
}

TEST_F(Engine, RefusedIdentifierAfterARunStillEndsIt) {
  const std::string id = write_project("before-refused", project_of({three_node_script("r")}));
  on_record(*recorder_, [&](const json&) { pause_engine(*engine_, app()); });
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));
  start_engine(*engine_, app(), "../escape");
  EXPECT_EQ(worker_count(*engine_), 0u);
  ASSERT_TRUE(wait_for_stopped(1));  // the old run's monitor
  streams.finish();
  EXPECT_EQ(events().back(), "engine_state:stopped");
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
}

TEST_F(Engine, UnknownDataDirectoryStartsNothing) {
  auto [recorder, handle] = testing_support::RecordingApp::make(std::nullopt);
  CapturedStreams streams;
  start_engine(*engine_, handle, id_for("nowhere"));
  streams.finish();
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  EXPECT_EQ(lines_of(streams.err()),
            (std::vector<std::string>{
                "[ZorvikEngine] Error finding the local data directory: unknown path"}));
}

TEST_F(Engine, WorkingDirectoryThatCannotBeMadeStartsNothing) {
  const std::string id = write_project("blocked", json{{"scripts", json::array()}});
  std::ofstream("/tmp/zorvik_run_" + id) << "a file, not a directory";
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  streams.finish();
  EXPECT_TRUE(recorder_->events().empty());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const auto err = lines_of(streams.err());
  ASSERT_EQ(err.size(), 1u) << streams.err();
  EXPECT_EQ(err[0].rfind("[ZorvikEngine] Error creating working directory: ", 0), 0u) << err[0];
  EXPECT_FALSE(has_line_starting(streams.out(), "[ZorvikEngine] Working directory: "));
}

TEST_F(Engine, NoPythonWritesTheFatalLineAndSendsNothing) {
  const std::string id = write_project("no-python", json{{"scripts", json::array()}});
  const std::string home = std::getenv("HOME");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const testing_support::TempDir empty_home_dir;
  const fs::path& empty_home = empty_home_dir.path();
  setenv("HOME", empty_home.c_str(), 1);
  setenv("PATH", (empty_home / "bin").c_str(), 1);
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  streams.finish();
  setenv("HOME", home.c_str(), 1);
  setenv("PATH", path.c_str(), 1);

  EXPECT_TRUE(recorder_->events().empty());
  EXPECT_EQ(state_of(*engine_), RunStateValue::Stopped);
  const auto err = lines_of(streams.err());
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "[ZorvikEngine][FATAL] No usable Python interpreter found. Exiting.");
  EXPECT_FALSE(has_line_starting(streams.out(), "[ZorvikEngine] System resources check"));

  // The program goes on, and the next start tries again.
  CapturedStreams again;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  again.finish();
  EXPECT_EQ(events(), (std::vector<std::string>{"engine_state:running", "engine_state:stopped"}));
}

// A monitor that starts so late that a later start already owns the worker list must not
// wait for, stop or report that later run. Both monitors are held back here; the first one
// runs when the second run's worker is in the list and no monitor holds it yet.
TEST_F(Engine, HeldBackMonitorLeavesTheLaterRunAlone) {
  std::mutex held_mutex;
  std::vector<std::function<void()>> held;
  set_run_monitor_hook([&](std::function<void()> monitor) {
    std::lock_guard lock(held_mutex);
    held.push_back(std::move(monitor));
  });
  const auto held_monitor = [&](size_t index) {
    std::lock_guard lock(held_mutex);
    return index < held.size() ? held[index] : std::function<void()>();
  };
  const std::string first = write_project("held-first", project_of({three_node_script("a")}));
  const std::string second = write_project("held-second", project_of({three_node_script("b")}));
  // Only the second run pauses: a pause from the first run's worker could land after the second
  // start had stopped it, which no command sequence of the page can do.
  on_record(*recorder_, [&](const json& packet) {
    if (packet.value("tag", "") == "b") pause_engine(*engine_, app());
  });

  const auto wait_for_held = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(held_mutex);
        if (held.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };

  CapturedStreams streams;
  start_engine(*engine_, app(), first);
  // Monitor threads reach the hook in no set order: hold the first before the second exists.
  ASSERT_TRUE(wait_for_held(1));
  start_engine(*engine_, app(), second);  // joins the first run's worker itself
  // The second run's worker is held at the pause once "paused" has been sent.
  ASSERT_TRUE(recorder_->wait_for([](const auto& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.payload == "paused"; });
  }));
  const std::function<void()> late = held_monitor(0);
  ASSERT_TRUE(late);
  const auto before = recorder_->events().size();

  auto done = std::async(std::launch::async, late);
  const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) {
    stop_engine(*engine_, app());  // lets the late monitor finish
    streams.finish();
    FAIL() << "the late monitor waited for the later run's worker";
  }
  EXPECT_EQ(recorder_->events().size(), before);
  EXPECT_EQ(state_of(*engine_), RunStateValue::Paused);
  EXPECT_EQ(worker_count(*engine_), 1u);

  // The second run's own monitor still ends it.
  ASSERT_TRUE(wait_for_held(2));
  const std::function<void()> own = held_monitor(1);
  ASSERT_TRUE(own);
  auto own_done = std::async(std::launch::async, own);
  ASSERT_TRUE(wait_until_monitor_holds_list(*engine_));
  stop_engine(*engine_, app());
  own_done.wait();
  done.wait();
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  EXPECT_EQ(count_stopped(recorder_->events()), 2u);
}

// The child sleeps for five minutes: far longer than any stop may take, yet bounded, so that a
// failing run leaves nothing behind for long.
TEST_F(Engine, StopEndsACodeNodeThatNeverReturns) {
  const fs::path marker = data_dir_ / "started";
  const std::string code = "import time\n\ndef main():\n    open(r'" + marker.string() +
                           "', 'w').close()\n    for _ in range(300):\n        time.sleep(1)\n";
  const std::string id = write_project(
      "sleeper",
      project_of({{{"nodes",
                    {{{"id", "sleeper"},
                      {"type", "code"},
                      {"data", {{"label", "sleeper"}, {"start", true}, {"code", code}}}}}},
                   {"edges", json::array()}}}));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(marker)) << "the Code node never started";

  stop_engine(*engine_, app());
  EXPECT_EQ(worker_count(*engine_), 0u);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  const auto lines = lines_of(streams.out());
  const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("    Node sleeper: output=None error=Some(", 0) == 0;
  });
  ASSERT_NE(report, lines.end()) << streams.out();
  EXPECT_NE(report->find("stopped"), std::string::npos) << *report;
}

// The Code node's Python starts `sleep 600` in a session of its own, which keeps the output
// pipe, then sleeps itself: the stop ends both, and the grandchild is gone afterwards.
TEST_F(Engine, StopEndsEveryProcessTheRunStartedDescendantsIncluded) {
  const fs::path pid_file = data_dir_ / "grandchild";
  const std::string code =
      "import subprocess, time\n\ndef main():\n"
      "    p = subprocess.Popen(['sleep', '600'], start_new_session=True)\n"
      "    open(r'" +
      pid_file.string() +
      "', 'w').write(str(p.pid))\n"
      "    time.sleep(300)\n";
  const std::string id = write_project(
      "grandparent",
      project_of({{{"nodes",
                    {{{"id", "grandparent"},
                      {"type", "code"},
                      {"data", {{"label", "grandparent"}, {"start", true}, {"code", code}}}}}},
                   {"edges", json::array()}}}));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  pid_t grandchild = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (grandchild <= 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream(pid_file) >> grandchild;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(grandchild, 0) << "the Code node never started its grandchild";

  stop_engine(*engine_, app());
  EXPECT_EQ(worker_count(*engine_), 0u);
  ASSERT_TRUE(wait_for_stopped(2));
  streams.finish();
  std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
  std::string line;
  const bool running = std::getline(stat, line) && line.find(") Z") == std::string::npos;
  EXPECT_FALSE(running) << line;
  if (running) ::kill(grandchild, SIGKILL);
}

// One script of one start Code node.
json code_project(const std::string& id, const std::string& code) {
  return project_of({{{"nodes",
                       {{{"id", id},
                         {"type", "code"},
                         {"data", {{"label", id}, {"start", true}, {"code", code}}}}}},
                      {"edges", json::array()}}});
}

// Python lines that write p's pid into the file.
std::string write_pid(const fs::path& file) {
  return "open(r'" + file.string() + "', 'w').write(str(p.pid))\n";
}

TEST_F(Engine, StopEndsWhatACodeNodeLeavesAsItsPythonDies) {
  const fs::path pid_file = data_dir_ / "leftover";
  const fs::path ready = data_dir_ / "ready";
  struct Case {
    const char* name;
    std::string main;               // body of main()
    std::filesystem::path started;  // there once the node is ready for the stop
  };
  const Case cases[] = {
      // Python dies on the stop's SIGTERM; the sleep of its group ignores it.
      {"ignores-term",
       std::string(testing_support::kIgnoresTerm) + write_pid(pid_file) + "time.sleep(300)\n",
       pid_file},
      // Python's SIGTERM handler starts a process in a new session, then Python exits.
      {"handler-session",
       "def on_term(*_):\n" +
           testing_support::indented(testing_support::kOwnSession + write_pid(pid_file) +
                                     "sys.exit(0)\n") +
           "signal.signal(signal.SIGTERM, on_term)\n"
           "open(r'" +
           ready.string() +
           "', 'w').close()\n"
           "time.sleep(300)\n",
       ready}};
  for (const Case& c : cases) {
    fs::remove(pid_file);
    fs::remove(ready);
    const std::string id = write_project(
        c.name, code_project("n", "import signal, subprocess, sys, time\n\ndef main():\n" +
                                      testing_support::indented(c.main)));
    CapturedStreams streams;
    start_engine(*engine_, app(), id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(c.started) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(c.started)) << c.name << ": the Code node never got under way";
    stop_engine(*engine_, app());
    streams.finish();
    const pid_t leftover = testing_support::read_pid(pid_file);
    ASSERT_GT(leftover, 0) << c.name;
    EXPECT_TRUE(testing_support::gone_soon(leftover)) << c.name;
    if (testing_support::alive(leftover)) ::kill(leftover, SIGKILL);
  }
}

TEST_F(Engine, ARunEndsOnlyOnceNothingItsNodesStartedIsLeft) {
  const fs::path pid_file = data_dir_ / "leftover";
  struct Case {
    const char* name;
    std::string start;  // binds the leftover to p
    const char* then;
  };
  const Case cases[] = {{"returns", "p = subprocess.Popen(['sleep', '600'])\n", "return 1\n"},
                        {"fails", testing_support::kOwnSession, "raise RuntimeError('failed')\n"},
                        {"ignores-term", testing_support::kIgnoresTerm, "return 1\n"}};
  size_t runs = 0;
  for (const Case& c : cases) {
    fs::remove(pid_file);
    const std::string id = write_project(
        c.name,
        code_project("n", "import subprocess\n\ndef main():\n" +
                              testing_support::indented(c.start + write_pid(pid_file) + c.then)));
    CapturedStreams streams;
    start_engine(*engine_, app(), id);
    ASSERT_TRUE(wait_for_stopped(++runs)) << c.name;
    streams.finish();
    const pid_t leftover = testing_support::read_pid(pid_file);
    ASSERT_GT(leftover, 0) << c.name << streams.err();
    // Ended and reaped before "stopped" went out.
    EXPECT_FALSE(testing_support::alive(leftover)) << c.name;
    if (testing_support::alive(leftover)) ::kill(leftover, SIGKILL);
  }
}

// A project with every node kind, run end to end as the page would start it.
TEST_F(Engine, EveryKindProjectRunsEndToEnd) {
  const std::string id = id_for("every-kind");
  fs::create_directories(data_dir_ / "projects");
  fs::copy_file(fs::path(KELVO_FIXTURES_DIR) / "engine" / "every_kind.kelvo.json",
                project_path(id));
  CapturedStreams streams;
  start_engine(*engine_, app(), id);
  ASSERT_TRUE(wait_for_stopped(1));
  streams.finish();

  EXPECT_EQ(events(),
            (std::vector<std::string>{"engine_state:running", "record", "engine_state:stopped"}));
  const auto records = recorder_->payloads("record");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (json{{"tag", "answer"}, {"value", 42.0}}));
  EXPECT_EQ(streams.err(), "");

  const std::string& out = streams.out();
  for (const char* line :
       {"[ZorvikEngine] Dependencies found: {\"json\"}",
        "[ZorvikEngine] Skipping stdlib package: json", "[ZorvikEngine] Script 1:"})
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  EXPECT_TRUE(
      has_line_starting(out, "  Execution order: [\"gen\", \"double\", \"text\", \"back\", "))
      << out;

  const std::string none = " exit_code=None max_mem_kb=None cpu_time_sec=None";
  const std::map<std::string, std::string> outputs = {
      {"gen", "Number(21)"},
      {"double", "Number(42)"},
      {"text", "String(\"42\")"},
      {"back", "Number(42.0)"},
      {"choose", "String(\"42\")"},
      {"each",
       "Array [Object {\"error\": Null, \"output\": String(\"1\")}, Object {\"error\": Null, "
       "\"output\": String(\"2\")}]"},
      {"again",
       "Array [Object {\"error\": Null, \"iteration\": Number(0), \"output\": "
       "Bool(false)}]"},
      {"publish", "Number(42.0)"}};
  for (const auto& [node, output] : outputs) {
    const std::string line = "    Node " + node + ": output=Some(" + output + ") error=None" + none;
    EXPECT_TRUE(has_line(out, line)) << line << "\n" << out;
  }
  EXPECT_FALSE(has_line_starting(out, "    Node again_body: ")) << out;

  const std::regex data_line(
      R"(\[ZorvikEngine\]\[DataNode\] Node 'publish' emitted data packet: 42\.0 at )"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  const auto lines = lines_of(out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_match(l, data_line); }),
            1)
      << out;
}

}  // namespace
}  // namespace zorvik
