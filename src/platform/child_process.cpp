#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::string errno_text(int code) { return std::strerror(code); }

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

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

int add_output(posix_spawn_file_actions_t& actions, OutputMode mode, const Pipe& pipe, int target) {
  switch (mode) {
    case OutputMode::Capture:
      return posix_spawn_file_actions_adddup2(&actions, pipe.write, target);
    case OutputMode::Discard:
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    case OutputMode::Inherit:
      break;
  }
  return 0;
}

// A relative path with a "/" would otherwise resolve against the child's working directory.
std::string program_path(const std::string& program) {
  if (program.empty() || program.front() == '/' || program.find('/') == std::string::npos)
    return program;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(program, ec);
  return ec ? program : absolute.string();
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

  Pipe out, err;
  if (!open_pipe(spec.output, out) || !open_pipe(spec.error, err))
    return make_error(errno_text(errno));

  SpawnSetup setup;
  int rc = 0;
  if (spec.input == InputMode::Empty)
    rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = add_output(setup.actions, spec.output, out, 1);
  if (rc == 0) rc = add_output(setup.actions, spec.error, err, 2);
  // Nothing else of ours leaks into the child, whatever other threads have open.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && spec.working_dir)
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());

  // Own process group; signals as a fresh program expects them, whatever this process ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc != 0) return make_error(errno_text(rc));

  pid_t pid = -1;
  const bool search = path.find('/') == std::string::npos;
  rc = search
           ? ::posix_spawnp(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
           : ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return make_error(errno_text(rc));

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
  if (!waited_) signal_process_group(pid_, SIGKILL);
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

  // Both pipes at once: a child that fills one while we block on the other never stalls.
  char buffer[65536];
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[2];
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
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close_pipes();
      return make_error(errno_text(code));
    }
    for (nfds_t i = 0; i < n; ++i) {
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
  signal_process_group(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!has_exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!has_exited()) signal_process_group(pid_, SIGKILL);
}

Expected<ChildResult> run_child(const ChildSpec& spec) {
  auto started = ChildProcess::start(spec);
  if (auto* error = std::get_if<Error>(&started)) return *error;
  return std::get<ChildProcess>(started).wait();
}

}  // namespace platform
