#pragma once
// The child processes that a run has started, so that a stop can end them and the run's end can
// wait until nothing they left running remains.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/child_process.hpp"

namespace zorvik {

class ChildRegistry {
 public:
  // Shares a child that has just started, until nothing of it remains. Returns false when the
  // run is being stopped; the caller then ends the child itself.
  bool add(std::shared_ptr<platform::ChildProcess> child);
  // Ends every registered child and all below it (SIGTERM, then SIGKILL after a short grace)
  // and refuses new ones until reopen().
  void terminate_all();
  // Waits until nothing of any registered child remains: each child's reaper ends what the
  // child left running. What is still there after the grace and a margin is killed.
  void settle();
  // A new run may start children again.
  void reopen();
  // True while a stop is in force (between terminate_all() and reopen()).
  bool stopping() const;

 private:
  // Takes out the children of which nothing remains; the caller drops them outside the lock.
  std::vector<std::shared_ptr<platform::ChildProcess>> take_finished();
  // A share of each registered child, for ending them outside the lock.
  std::vector<std::shared_ptr<platform::ChildProcess>> shares();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<platform::ChildProcess>> children_;
  bool stopping_ = false;
};

}  // namespace zorvik
