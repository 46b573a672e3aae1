#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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

// Between fork and exec: system calls only, no allocation, no locks.
[[noreturn]] void run_child_side(const ChildSpec& spec, const Pipe& out, const Pipe& err,
                                 int report_fd, const char* work_dir,
                                 const std::vector<const char*>& candidates, char** argv) {
  auto fail = [report_fd](int code) {
    while (::write(report_fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // Own process group; signals as a fresh program expects them, whatever this process ignores.
  ::setpgid(0, 0);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Orphaned descendants stay below the child, where a stop can still find them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  if (spec.input == InputMode::Empty) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, 0) < 0) fail(errno);
  }
  const std::pair<OutputMode, const Pipe*> streams[] = {{spec.output, &out}, {spec.error, &err}};
  for (int target = 1; target <= 2; ++target) {
    const auto& [mode, pipe] = streams[target - 1];
    if (mode == OutputMode::Capture && ::dup2(pipe->write, target) < 0) fail(errno);
  }
  if (work_dir != nullptr && ::chdir(work_dir) != 0) fail(errno);
  // Nothing else of ours leaks into the child; the report pipe closes itself at exec.
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);

  int first_error = ENOENT;
  for (const char* candidate : candidates) {
    ::execve(candidate, argv, environ);
    if (errno != ENOENT && errno != ENOTDIR && first_error == ENOENT) first_error = errno;
  }
  fail(first_error);
  ::_exit(127);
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
  std::vector<std::string> argv_text;
  argv_text.reserve(spec.args.size() + 1);
  argv_text.push_back(spec.program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Everything the child needs is made here: between fork and exec it may not allocate.
  const std::vector<std::string> candidates = exec_candidates(path);
  std::vector<const char*> candidate_ptrs;
  for (const auto& c : candidates) candidate_ptrs.push_back(c.c_str());
  const char* work_dir = spec.working_dir ? spec.working_dir->c_str() : nullptr;

  Pipe out, err, exec_error;
  if (!open_pipe(spec.output, out) || !open_pipe(spec.error, err) ||
      !open_pipe(OutputMode::Capture, exec_error))
    return make_error(errno_text(errno));

  const pid_t pid = ::fork();
  if (pid < 0) return make_error(errno_text(errno));
  if (pid == 0) {
    run_child_side(spec, out, err, exec_error.write, work_dir, candidate_ptrs, argv.data());
  }
  ::close(exec_error.write);
  exec_error.write = -1;

  // The child reports a failed exec through the pipe; a successful exec closes it empty.
  int child_errno = 0;
  ssize_t got = 0;
  do {
    got = ::read(exec_error.read, &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return make_error(errno_text(child_errno));
  }
  return ChildProcess(pid, out.release_read(), err.release_read());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_), waited_(other.waited_) {
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (pid_ <= 0) return;
  if (!waited_) {
    kill_escaped_descendants(pid_);
    signal_process_group(pid_, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::close_pipes() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  out_fd_ = err_fd_ = -1;
}

Expected<ChildResult> ChildProcess::wait() {
  if (pid_ <= 0 || waited_) return make_error("child already waited for");
  ChildResult result{Exited{0}, {}, {}};

  // Readable once the child has exited; without it, the exit is looked for now and then.
  const int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  bool exited = false;
  auto drain_until = std::chrono::steady_clock::time_point::max();

  // Both pipes at once: a child that fills one while we block on the other never stalls.
  char buffer[65536];
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    if (!exited && has_exited()) {
      exited = true;
      // A descendant may hold the pipes open for ever; what the child wrote is there by now.
      drain_until = std::chrono::steady_clock::now() + kDrainAfterExit;
    }
    int timeout = exit_fd >= 0 ? -1 : 50;
    if (exited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          drain_until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[3];
    int* owners[2];
    std::string* sinks[2];
    nfds_t n = 0;
    if (out_fd_ >= 0) {
      fds[n] = {out_fd_, POLLIN, 0};
      owners[n] = &out_fd_;
      sinks[n++] = &result.out;
    }
    if (err_fd_ >= 0) {
      fds[n] = {err_fd_, POLLIN, 0};
      owners[n] = &err_fd_;
      sinks[n++] = &result.err;
    }
    const nfds_t pipes = n;
    if (exit_fd >= 0 && !exited) fds[n++] = {exit_fd, POLLIN, 0};
    if (::poll(fds, n, timeout) < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close_pipes();
      if (exit_fd >= 0) ::close(exit_fd);
      return make_error(errno_text(code));
    }
    for (nfds_t i = 0; i < pipes; ++i) {
      if (fds[i].revents == 0) continue;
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
  if (exit_fd >= 0) ::close(exit_fd);

  // Learn the exit without reaping: the id stays reserved until the destructor.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return make_error(errno_text(errno));
  }
  waited_ = true;
  if (info.si_code == CLD_EXITED)
    result.status = Exited{info.si_status};
  else
    result.status = Signalled{info.si_status};
  return result;
}

bool ChildProcess::has_exited() const {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
    return errno == ECHILD;
  return info.si_pid != 0;
}

void ChildProcess::terminate(std::chrono::milliseconds grace) const {
  if (pid_ <= 0) return;
  // Those in sessions of their own would escape the group's signal.
  kill_escaped_descendants(pid_);
  signal_process_group(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!has_exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!has_exited()) signal_process_group(pid_, SIGKILL);
}

namespace {

struct ProcessLinks {
  pid_t parent;
  pid_t group;
};

// Every process's parent and group, read from /proc; a process gone meanwhile is left out.
std::map<pid_t, ProcessLinks> links_of_all() {
  std::map<pid_t, ProcessLinks> links;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat_file(it->path() / "stat");
    std::string line;
    if (!std::getline(stat_file, line)) continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0;
    if (rest >> state >> parent >> group)
      links[static_cast<pid_t>(std::stol(name))] = {static_cast<pid_t>(parent),
                                                    static_cast<pid_t>(group)};
  }
  return links;
}

// Below root and outside its group.
std::set<pid_t> escaped_descendants_of(pid_t root) {
  const auto links = links_of_all();
  std::set<pid_t> found;
  for (const auto& [pid, link] : links) {
    // Walks up to the root or to a process that is not below it.
    pid_t at = pid;
    std::set<pid_t> chain;
    for (int depth = 0; depth < 4096; ++depth) {
      auto up = links.find(at);
      if (up == links.end() || up->second.parent <= 1) break;
      chain.insert(at);
      if (up->second.parent == root || found.count(up->second.parent)) {
        found.insert(chain.begin(), chain.end());
        break;
      }
      at = up->second.parent;
    }
  }
  std::set<pid_t> escaped;
  for (pid_t pid : found) {
    auto link = links.find(pid);
    if (pid != root && link != links.end() && link->second.group != root) escaped.insert(pid);
  }
  return escaped;
}

}  // namespace

void kill_escaped_descendants(pid_t root) {
  if (root <= 0) return;
  // Stopped processes cannot start more, so looking again until nothing new shows finds all.
  std::set<pid_t> frozen;
  for (int round = 0; round < 64; ++round) {
    bool grew = false;
    for (pid_t pid : escaped_descendants_of(root)) {
      if (frozen.insert(pid).second) {
        ::kill(pid, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) break;
  }
  for (pid_t pid : frozen) ::kill(pid, SIGKILL);
}

Expected<ChildResult> run_child(const ChildSpec& spec) {
  KELVO_TRY(child, ChildProcess::start(spec));
  return child.wait();
}

}  // namespace platform
