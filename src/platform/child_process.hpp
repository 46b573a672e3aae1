#pragma once
// Child processes started directly (never through a shell), each in a process group of its own
// and the reaper of its own orphaned descendants, so that these stay below it while it runs.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/expected.hpp"

namespace platform {

enum class InputMode { Empty, Inherit };
enum class OutputMode { Capture, Inherit };

struct ChildSpec {
  // A bare name is looked up on PATH; a relative path with a "/" is taken from the caller's
  // working directory, not the child's.
  std::string program;
  std::vector<std::string> args;  // without the program itself
  std::optional<std::string> working_dir;
  InputMode input = InputMode::Empty;
  OutputMode output = OutputMode::Capture;
  OutputMode error = OutputMode::Capture;
};

struct Exited {
  int code;
};
struct Signalled {
  int signal;
};
using ExitStatus = std::variant<Exited, Signalled>;

bool exited_with(const ExitStatus& status, int code);

struct ChildResult {
  ExitStatus status;
  std::string out;  // captured standard output, raw bytes (empty unless captured)
  std::string err;  // captured standard error, raw bytes (empty unless captured)
};

inline constexpr std::chrono::milliseconds kTerminateGrace{2000};
// How long the streams are still read once the child itself has ended: a descendant that
// keeps them open does not hold the caller.
inline constexpr std::chrono::milliseconds kDrainAfterExit{200};

// A running child. Its process id is also its process-group id, and stays reserved (the child
// is not reaped) until the object is destroyed, so the group may be signalled safely while the
// object lives. The destructor always reaps the child, killing its group first when wait() was
// never called.
class ChildProcess {
 public:
  static Expected<ChildProcess> start(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Reads the captured streams (both at once) until they close, or until a short while after
  // the child has exited, and waits for the child to exit. Call once, from one thread.
  Expected<ChildResult> wait();

  // Ends the child's group: SIGTERM, then SIGKILL when the child has not exited within the
  // grace. Safe from any thread while the object lives, also during wait().
  void terminate(std::chrono::milliseconds grace = kTerminateGrace) const;

 private:
  ChildProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  bool has_exited() const;
  void close_pipes();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool waited_ = false;
};

// start() then wait().
Expected<ChildResult> run_child(const ChildSpec& spec);

// Sends a signal to every process of a group; false when none received it. Only safe while the
// group's leader is known not to have been reaped (its id could otherwise be reused).
bool signal_process_group(pid_t group, int signal);

// Kills every process below root that has left root's process group (a signal to the group
// misses it): each is stopped first, so none can start another unseen, then killed. Only safe
// while root, a group leader, is known not to have been reaped.
void kill_escaped_descendants(pid_t root);

}  // namespace platform
