#pragma once
// The running application as the engine and the commands see it. A handle is a cheap,
// copyable value that may move to any thread.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "shell/managed_state.hpp"

namespace shell {

// The application's fixed identity, as the configuration gives it.
struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// What an AppHandle reaches. Implemented by shell::Application, and by the stand-ins that tests
// and benchmarks hand the engine in its place; the shell's backends (shell::Backend) do not.
class AppHandleTarget {
 public:
  virtual ~AppHandleTarget() = default;
  // Read-only; a test double without a configuration has an empty one.
  virtual AppIdentity identity() const { return {}; }
  // The local application-data directory, or the error "unknown path".
  virtual platform::Expected<std::filesystem::path> local_data_dir() const = 0;
  // Sends an event to every listener. Callable from any thread; delivery is queued.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  virtual ManagedState& managed_state() = 0;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppHandleTarget> target) : target_(std::move(target)) {}

  platform::Expected<std::filesystem::path> local_data_dir() const {
    return target_->local_data_dir();
  }
  AppIdentity identity() const { return target_->identity(); }
  void emit(const std::string& event, const nlohmann::json& payload) const {
    target_->emit(event, payload);
  }
  ManagedState& managed_state() const { return target_->managed_state(); }

  template <class T>
  std::shared_ptr<T> state() const {
    return target_->managed_state().get<T>();
  }

 private:
  std::shared_ptr<AppHandleTarget> target_;
};

}  // namespace shell
