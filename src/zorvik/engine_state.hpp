#pragma once
// The engine's one state record: the run state every worker obeys and the current run's workers.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zorvik/child_registry.hpp"

namespace zorvik {

// Fixed numbers: the run state is known by them.
enum class RunStateValue : std::uint8_t { Initial = 0, Running = 1, Paused = 2, Stopped = 3 };

struct RunState {
  std::mutex mutex;
  std::condition_variable changed;  // every store wakes all waiters
  RunStateValue value = RunStateValue::Initial;
  ChildRegistry children;  // Code-node children, ended by a stop or at the run's end
};

// Both wait while the run is paused, then say whether the caller goes on.
// A script goes on only in a running run: stopped, or never started, ends it.
inline bool resume_if_running(RunState& state) {
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.value != RunStateValue::Paused; });
  return state.value == RunStateValue::Running;
}
// A While node goes on unless the run is stopped, so it also runs outside a started run.
inline bool resume_unless_stopped(RunState& state) {
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.value != RunStateValue::Paused; });
  return state.value != RunStateValue::Stopped;
}

struct WorkerList {
  std::mutex mutex;
  std::vector<std::thread> handles;  // the latest run's script threads, in start order
  std::uint64_t generation = 0;      // the latest run; a monitor acts on its own run only
};

struct ZorvikEngine {
  std::shared_ptr<RunState> run_state = std::make_shared<RunState>();
  std::shared_ptr<WorkerList> workers = std::make_shared<WorkerList>();

  // The initial state: run state 0, no workers.
  static std::shared_ptr<ZorvikEngine> create() { return std::make_shared<ZorvikEngine>(); }
};

}  // namespace zorvik
