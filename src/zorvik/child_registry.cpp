#include "zorvik/child_registry.hpp"

#include <chrono>
#include <thread>

namespace zorvik {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// A registered child is never reaped while it is here (the registry holds a share of it), so a
// signalled group id is never one the system has handed to another process.
bool ChildRegistry::add(std::shared_ptr<platform::ChildProcess> child) {
  auto done = take_finished();
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  children_.push_back(std::move(child));
  return true;
}

std::vector<std::shared_ptr<platform::ChildProcess>> ChildRegistry::take_finished() {
  std::vector<std::shared_ptr<platform::ChildProcess>> done;
  std::lock_guard lock(mutex_);
  std::erase_if(children_, [&](auto& child) {
    if (!child->finished()) return false;
    done.push_back(std::move(child));
    return true;
  });
  return done;
}

bool ChildRegistry::all_finished() {
  std::lock_guard lock(mutex_);
  for (const auto& child : children_)
    if (!child->finished()) return false;
  return true;
}

void ChildRegistry::terminate_all() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& child : children_) child->ask_to_end();
  }
  // Each child's reaper ends once nothing of the child is left.
  const auto deadline = Clock::now() + platform::kTerminateGrace;
  while (!all_finished() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard lock(mutex_);
    for (const auto& child : children_)
      if (!child->finished()) child->kill_all();
  }
  take_finished();
}

void ChildRegistry::settle() {
  const auto deadline = Clock::now() + platform::kLeftoversEnded;
  while (!all_finished() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::shared_ptr<platform::ChildProcess>> left;
  {
    std::lock_guard lock(mutex_);
    for (const auto& child : children_)
      if (!child->finished()) child->kill_all();
    left = std::move(children_);
    children_.clear();
  }
  // Dropped outside the lock: each reaps its reaper, which the kill has ended.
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
