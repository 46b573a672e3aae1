#pragma once
// Child processes started directly (never through a shell) without copying this program's
// memory. Each runs below a small reaper of its own (kelvo-reaper), which leads the child's
// process group and adopts whatever the child leaves running: the reaper reports the child's
// end at once, then ends those leftovers (SIGTERM, a grace, SIGKILL), and exits only when
// nothing of the child remains. Should this program go first, however it goes, the reaper ends
// the child and all below it the same way. This program itself never adopts orphans.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/expected.hpp"
#include "platform/reaper/reaper_protocol.hpp"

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

// The reaper, which is looked for only beside the running executable.
inline constexpr const char* kReaperName = "kelvo-reaper";
// The reaper reports within milliseconds whether the program started; one that says nothing by
// then is broken, and is killed.
inline constexpr std::chrono::milliseconds kFirstReportWait{5000};
// How long the streams are still read once the child itself has ended: a descendant that
// keeps them open does not hold the caller.
inline constexpr std::chrono::milliseconds kDrainAfterExit{200};

// A running child. pid() is its reaper's, which is also the process-group id, and stays reserved
// (the reaper is not reaped) until the object is destroyed, so the group may be signalled safely
// while the object lives. The destructor always reaps the reaper: when wait() was never called it
// kills everything of the child first; otherwise it waits until the reaper has ended the child's
// leftovers, killing them itself when that takes longer than the grace plus a margin.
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
  // the child has exited, and waits for the child to exit; not for what it left running. Call
  // once, from one thread.
  Expected<ChildResult> wait();

  // Ends the child and everything below it, as terminate_children() does. Safe from any thread
  // while the object lives, also during wait().
  void terminate(std::chrono::milliseconds grace = reaper::kGrace) const;
  // Kills what has left the child's process group (each stopped first, so none starts another
  // unseen), then sends SIGTERM to the group. Safe from any thread while the object lives.
  void kill_escaped_and_term_group() const;
  // SIGKILL to everything still below the reaper, the reaper included.
  void kill_all() const;
  // True once nothing of the child remains: the reaper has exited.
  bool finished() const;
  // Waits until finished(), but not past the deadline; false when the deadline came first.
  bool finished_by(std::chrono::steady_clock::time_point deadline) const;

 private:
  ChildProcess(pid_t pid, int out_fd, int err_fd, int report_fd)
      : pid_(pid), out_fd_(out_fd), err_fd_(err_fd), report_fd_(report_fd) {}
  void close_pipes();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int report_fd_ = -1;
  bool waited_ = false;
};

// start() then wait().
Expected<ChildResult> run_child(const ChildSpec& spec);

// The one way children are ended. Waits until nothing of any of them remains, all under one
// deadline `within` from now, then kills whatever of them is still there.
void settle_children(std::span<const ChildProcess* const> children,
                     std::chrono::milliseconds within = reaper::kLeftoversEnded);
// kill_escaped_and_term_group() on each, then settle_children() within the grace.
void terminate_children(std::span<const ChildProcess* const> children,
                        std::chrono::milliseconds grace = reaper::kGrace);

// Sends a signal to every process of a group; false when none received it. Only safe while the
// group's leader is known not to have been reaped (its id could otherwise be reused).
bool signal_process_group(pid_t group, int signal);

}  // namespace platform
