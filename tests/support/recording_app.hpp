#pragma once
// An application backend for tests: records every event, in order, with the emitting thread.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_handle.hpp"

namespace testing_support {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  std::thread::id thread;
};

class RecordingApp : public shell::AppHandleTarget {
 public:
  explicit RecordingApp(std::optional<std::filesystem::path> data_dir = std::nullopt)
      : data_dir_(std::move(data_dir)) {}

  static std::pair<std::shared_ptr<RecordingApp>, shell::AppHandle> make(
      std::optional<std::filesystem::path> data_dir = std::nullopt) {
    auto app = std::make_shared<RecordingApp>(std::move(data_dir));
    return {app, shell::AppHandle(app)};
  }

  platform::Expected<std::filesystem::path> local_data_dir() const override {
    if (!data_dir_) return platform::make_error("unknown path");
    return *data_dir_;
  }

  void emit(const std::string& event, const nlohmann::json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event, payload, std::this_thread::get_id()});
    }
    changed_.notify_all();
    if (on_emit) on_emit(event, payload);
  }

  shell::ManagedState& managed_state() override { return state_; }

  // Called on the emitting thread after each event is recorded; set before anything emits.
  std::function<void(const std::string& event, const nlohmann::json& payload)> on_emit;

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The payloads of every event with this name, in order.
  std::vector<nlohmann::json> payloads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

  // Waits until the predicate over the events holds, or the timeout passes.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

 private:
  std::optional<std::filesystem::path> data_dir_;
  shell::ManagedState state_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace testing_support
