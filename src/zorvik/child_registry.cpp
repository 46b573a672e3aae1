#include "zorvik/child_registry.hpp"

namespace zorvik {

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

std::vector<std::shared_ptr<platform::ChildProcess>> ChildRegistry::shares() {
  std::lock_guard lock(mutex_);
  return children_;
}

namespace {

std::vector<const platform::ChildProcess*> pointers(
    const std::vector<std::shared_ptr<platform::ChildProcess>>& shares) {
  std::vector<const platform::ChildProcess*> out;
  out.reserve(shares.size());
  for (const auto& share : shares) out.push_back(share.get());
  return out;
}

}  // namespace

// Outside the lock, each child kept by a share meanwhile: a Code node that starts one during a
// stop is told at once, and ends it itself.
void ChildRegistry::terminate_all() {
  std::vector<std::shared_ptr<platform::ChildProcess>> children;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    children = children_;
  }
  platform::terminate_children(pointers(children));
  take_finished();
}

void ChildRegistry::settle() {
  const auto children = shares();
  platform::settle_children(pointers(children));
  std::vector<std::shared_ptr<platform::ChildProcess>> left;
  {
    std::lock_guard lock(mutex_);
    left = std::move(children_);
    children_.clear();
  }
  // Dropped outside the lock: each reaps its reaper, which has ended or been killed.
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
