#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/reaper/process_tree.hpp"
#include "platform/reaper/reaper_protocol.hpp"

extern char** environ;

namespace platform {

namespace {

std::string errno_text(int code) { return std::strerror(code); }

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  int release_read() {
    int fd = read;
    read = -1;
    return fd;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Opens the pipe (close-on-exec on both ends) when the stream is captured.
bool open_pipe(OutputMode mode, Pipe& pipe) {
  if (mode != OutputMode::Capture) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

// A relative path with a "/" would otherwise resolve against the child's working directory.
std::string program_path(const std::string& program) {
  if (program.empty() || program.front() == '/' || program.find('/') == std::string::npos)
    return program;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(program, ec);
  return ec ? program : absolute.string();
}

// Where exec may find the program: the path itself, or each PATH entry for a bare name.
std::vector<std::string> exec_candidates(const std::string& path) {
  if (path.find('/') != std::string::npos) return {path};
  const char* search = std::getenv("PATH");
  const std::string dirs = search ? search : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(pos, end - pos);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + path);
    pos = end + 1;
  }
  return out;
}

// Only beside the running executable: a copied program must not reach into another tree.
const std::string& reaper_path() {
  static const std::string path = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ((ec ? std::filesystem::path() : exe.parent_path()) / kReaperName).string();
  }();
  return path;
}

std::string reaper_error(const std::string& what) {
  return std::string(kReaperName) + " at '" + reaper_path() + "' " + what;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// The reaper's own process group; signals as a fresh program expects them, whatever this
// process ignores or blocks; the streams in place; nothing else of ours inherited.
int prepare_spawn(SpawnActions& spawn, const ChildSpec& spec, const Pipe& out, const Pipe& err,
                  const Pipe& report) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int rc = posix_spawnattr_setflags(
      &spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&spawn.attributes, 0);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&spawn.attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&spawn.attributes, &none);
  auto* actions = &spawn.actions;
  if (rc == 0 && spec.input == InputMode::Empty)
    rc = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && spec.output == OutputMode::Capture)
    rc = posix_spawn_file_actions_adddup2(actions, out.write, 1);
  if (rc == 0 && spec.error == OutputMode::Capture)
    rc = posix_spawn_file_actions_adddup2(actions, err.write, 2);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions, report.write, reaper::kReportFd);
  if (rc == 0 && spec.working_dir)
    rc = posix_spawn_file_actions_addchdir_np(actions, spec.working_dir->c_str());
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions, reaper::kReportFd + 1);
  return rc;
}

// One whole record, or false when the reaper closed its end (or died) first.
bool read_record(int fd, reaper::Record& record) {
  ssize_t got = 0;
  do {
    got = ::read(fd, &record, sizeof record);
  } while (got < 0 && errno == EINTR);
  // Records are smaller than PIPE_BUF, so each is written and read whole.
  return got == static_cast<ssize_t>(sizeof record);
}

enum class Arrival { Read, Closed, Late };

// As read_record, unless nothing has come by the deadline.
Arrival read_record_until(int fd, reaper::Record& record,
                          std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Arrival::Late;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return Arrival::Closed;
    if (ready > 0) return read_record(fd, record) ? Arrival::Read : Arrival::Closed;
  }
}

// A child of ours that has exited, not yet reaped.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
    return errno == ECHILD;
  return info.si_pid != 0;
}

// Waits for a child of ours to exit, without reaping it; false when the deadline came first.
bool wait_exit_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (has_exited(pid)) return true;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool done = false;
  while (!done) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    done = has_exited(pid);
  }
  if (fd >= 0) ::close(fd);
  return done;
}

ExitStatus status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return Exited{info.si_status};
  return Signalled{info.si_status};
}

}  // namespace

bool exited_with(const ExitStatus& status, int code) {
  const auto* exited = std::get_if<Exited>(&status);
  return exited != nullptr && exited->code == code;
}

bool signal_process_group(pid_t group, int signal) {
  if (group <= 0) return false;
  return ::kill(-group, signal) == 0;
}

Expected<ChildProcess> ChildProcess::start(const ChildSpec& spec) {
  const std::string path = program_path(spec.program);
  const std::vector<std::string> candidates = exec_candidates(path);
  const std::string grace = std::to_string(reaper::kGrace.count());
  const std::string count = std::to_string(candidates.size());
  // kelvo-reaper <grace> <count> <candidates...> <program> <args...>
  std::vector<char*> argv;
  argv.reserve(candidates.size() + spec.args.size() + 5);
  argv.push_back(const_cast<char*>(reaper_path().c_str()));
  argv.push_back(const_cast<char*>(grace.c_str()));
  argv.push_back(const_cast<char*>(count.c_str()));
  for (const auto& c : candidates) argv.push_back(const_cast<char*>(c.c_str()));
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Pipe out, err, report;
  if (!open_pipe(spec.output, out) || !open_pipe(spec.error, err) ||
      !open_pipe(OutputMode::Capture, report))
    return make_error(errno_text(errno));

  SpawnActions spawn;
  if (const int rc = prepare_spawn(spawn, spec, out, err, report); rc != 0)
    return make_error(errno_text(rc));
  pid_t pid = -1;
  if (const int rc =
          ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
      rc != 0)
    return make_error(reaper_error("cannot be started: " + errno_text(rc)));
  for (Pipe* pipe : {&out, &err, &report}) pipe->close_write();

  // The reaper says whether the program started; until then nothing else may be read. A broken
  // reaper that never says must not hold the caller (and a stop waiting for it).
  reaper::Record first{};
  const Arrival arrival =
      read_record_until(report.read, first, std::chrono::steady_clock::now() + kFirstReportWait);
  if (arrival != Arrival::Read || first.kind != reaper::Report::Started) {
    // Not yet reaped, so the group is still its own.
    if (arrival == Arrival::Late) {
      signal_process_group(pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (arrival == Arrival::Late)
      return make_error(reaper_error("did not report within " +
                                     std::to_string(kFirstReportWait.count()) + " ms"));
    if (arrival == Arrival::Read && first.kind == reaper::Report::ExecFailed && first.value != 0)
      return make_error(errno_text(first.value));
    return make_error(reaper_error("ended before starting the program"));
  }
  return ChildProcess(pid, out.release_read(), err.release_read(), report.release_read());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      out_fd_(other.out_fd_),
      err_fd_(other.err_fd_),
      report_fd_(other.report_fd_),
      waited_(other.waited_) {
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
  other.report_fd_ = -1;
}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (pid_ <= 0) return;
  if (waited_) {
    const ChildProcess* self[] = {this};
    settle_children(self);
  } else {
    kill_all();
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::close_pipes() {
  for (int* fd : {&out_fd_, &err_fd_, &report_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

Expected<ChildResult> ChildProcess::wait() {
  if (pid_ <= 0 || waited_) return make_error("child already waited for");
  ChildResult result{Exited{0}, {}, {}};
  std::optional<ExitStatus> status;  // as the reaper reports it

  bool ended = false;
  auto drain_until = std::chrono::steady_clock::time_point::max();
  const auto mark_ended = [&] {
    if (ended) return;
    ended = true;
    // A descendant may hold the pipes open for ever; what the child wrote is there by now.
    drain_until = std::chrono::steady_clock::now() + kDrainAfterExit;
  };

  // Both pipes at once: a child that fills one while we block on the other never stalls.
  char buffer[65536];
  while (out_fd_ >= 0 || err_fd_ >= 0 || report_fd_ >= 0) {
    int timeout = -1;
    if (ended) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          drain_until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[3];
    int* owners[3];
    std::string* sinks[3];
    nfds_t n = 0;
    for (auto [fd, sink] : {std::pair{&out_fd_, &result.out}, std::pair{&err_fd_, &result.err},
                            std::pair{&report_fd_, static_cast<std::string*>(nullptr)}}) {
      if (*fd < 0) continue;
      fds[n] = {*fd, POLLIN, 0};
      owners[n] = fd;
      sinks[n++] = sink;
    }
    if (::poll(fds, n, timeout) < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close_pipes();
      return make_error(errno_text(code));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (sinks[i] == nullptr) {
        reaper::Record record{};
        if (read_record(fds[i].fd, record)) {
          if (record.kind == reaper::Report::Exited) status = Exited{record.value};
          if (record.kind == reaper::Report::Signalled) status = Signalled{record.value};
        }
        // Either the status, or the reaper is gone without one.
        ::close(*owners[i]);
        *owners[i] = -1;
        mark_ended();
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(*owners[i]);
        *owners[i] = -1;
      }
    }
  }
  close_pipes();

  if (!status) {
    // Killed with its child before it could tell: its own end stands for the child's.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) return make_error(errno_text(errno));
    }
    status = status_of(info);
  }
  waited_ = true;
  result.status = *status;
  return result;
}

bool ChildProcess::finished() const { return pid_ > 0 && has_exited(pid_); }

bool ChildProcess::finished_by(std::chrono::steady_clock::time_point deadline) const {
  // The reaper outlives everything below it, so its end is the end of all of them.
  return pid_ <= 0 || wait_exit_until(pid_, deadline);
}

void ChildProcess::kill_escaped_and_term_group() const {
  if (pid_ <= 0) return;
  // Those in sessions of their own would escape the group's signal.
  reaper::freeze_and_kill_below(pid_, reaper::Reach::OutsideGroup);
  signal_process_group(pid_, SIGTERM);
}

void ChildProcess::kill_all() const {
  if (pid_ <= 0) return;
  // A stopped group starts nothing new while those that left it are found and killed.
  signal_process_group(pid_, SIGSTOP);
  reaper::freeze_and_kill_below(pid_, reaper::Reach::OutsideGroup);
  signal_process_group(pid_, SIGKILL);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) const {
  const ChildProcess* self[] = {this};
  terminate_children(self, grace);
}

void settle_children(std::span<const ChildProcess* const> children,
                     std::chrono::milliseconds within) {
  // Waiting for each in turn until the one deadline is waiting for all of them until it.
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (const ChildProcess* child : children) child->finished_by(deadline);
  for (const ChildProcess* child : children)
    if (!child->finished()) child->kill_all();
}

void terminate_children(std::span<const ChildProcess* const> children,
                        std::chrono::milliseconds grace) {
  for (const ChildProcess* child : children) child->kill_escaped_and_term_group();
  settle_children(children, grace);
}

Expected<ChildResult> run_child(const ChildSpec& spec) {
  KELVO_TRY(child, ChildProcess::start(spec));
  return child.wait();
}

}  // namespace platform
