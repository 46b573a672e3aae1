#include "zorvik/child_registry.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/child_process.hpp"

namespace zorvik {

// Groups are signalled only under the lock, and a Code node removes its group before it reaps
// the child, so a signalled id is never one the system has handed to another process.
bool ChildRegistry::add(pid_t group) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  groups_.insert(group);
  return true;
}

void ChildRegistry::remove(pid_t group) {
  std::lock_guard lock(mutex_);
  groups_.erase(group);
}

void ChildRegistry::terminate_all() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (pid_t group : groups_) {
      // Descendants in sessions of their own would escape the group's signal.
      platform::kill_escaped_descendants(group);
      platform::signal_process_group(group, SIGTERM);
    }
  }
  // Each Code node removes its group once its child has exited.
  const auto deadline = std::chrono::steady_clock::now() + platform::kTerminateGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (groups_.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex_);
  for (pid_t group : groups_) {
    platform::kill_escaped_descendants(group);
    platform::signal_process_group(group, SIGKILL);
  }
}

void ChildRegistry::reopen() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

bool ChildRegistry::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace zorvik
