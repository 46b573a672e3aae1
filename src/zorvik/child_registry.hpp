#pragma once
// The Python children that a run has running, so that a stop can end them.
#include <mutex>
#include <set>

#include <sys/types.h>

namespace zorvik {

class ChildRegistry {
 public:
  // Registers the process group of a child that has just started. Returns false when the run
  // is being stopped; the caller then ends the child itself.
  bool add(pid_t group);
  void remove(pid_t group);
  // Ends every registered group (SIGTERM, then SIGKILL after a short grace) and refuses new
  // ones until reopen().
  void terminate_all();
  // A new run may start children again.
  void reopen();
  // True while a stop is in force (between terminate_all() and reopen()).
  bool stopping() const;

 private:
  mutable std::mutex mutex_;
  std::set<pid_t> groups_;
  bool stopping_ = false;
};

}  // namespace zorvik
