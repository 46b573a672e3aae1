// The small program every child process is started under. It is the subreaper of the program
// it starts, so whatever the program leaves running stays below it; it reports the program's
// end at once, then ends those leftovers (SIGTERM, a grace, SIGKILL) and exits when none is left.
// When its starter goes first, however it goes, it ends the program and all below it the same way.
// System calls and a little libc only, linked statically: it starts in well under a millisecond.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/reaper/process_tree.hpp"
#include "platform/reaper/reaper_protocol.hpp"

extern char** environ;

namespace {

using platform::reaper::freeze_and_kill_below;
using platform::reaper::kReportFd;
using platform::reaper::Reach;
using platform::reaper::Record;
using platform::reaper::Report;
using platform::reaper::signal_below;

void report(Report kind, int value) {
  const Record record{kind, value};
  const char* at = reinterpret_cast<const char*>(&record);
  size_t left = sizeof record;
  while (left > 0) {
    const ssize_t n = ::write(kReportFd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the starter has gone; the leftovers are ended all the same
    at += n;
    left -= static_cast<size_t>(n);
  }
}

// Reaps what has ended; true once nothing is left below.
bool reap_ended() {
  for (;;) {
    const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 && errno == EINTR) continue;
    return pid < 0 && errno == ECHILD;
  }
}

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void end_leftovers(long grace_ms, const sigset_t& waited) {
  if (reap_ended()) return;
  // The group first (it also holds those started since the list was read), then the rest.
  ::kill(0, SIGTERM);
  signal_below(getpid(), SIGTERM, Reach::All);
  const long long deadline = now_ms() + grace_ms;
  while (!reap_ended()) {
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    sigtimedwait(&waited, nullptr, &wait);
  }
  if (reap_ended()) return;
  freeze_and_kill_below(getpid(), Reach::All);
  for (;;) {
    const pid_t pid = ::waitpid(-1, nullptr, 0);
    if (pid < 0 && errno != EINTR) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 127;
  const long grace_ms = strtol(argv[1], nullptr, 10);
  const long candidates = strtol(argv[2], nullptr, 10);
  if (candidates < 1 || 3 + candidates >= argc) return 127;
  char** const paths = argv + 3;
  char** const program_argv = argv + 3 + candidates;

  // Nothing below this process inherits the report descriptor.
  ::fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
  // Orphans of the program come here rather than to init, where they could not be found.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t waited, before;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  // A stop's SIGTERM reaches the program through the group; this process outlives it.
  sigaddset(&waited, SIGTERM);
  sigset_t blocked = waited;
  // A starter that has gone makes a report fail, not end this process.
  sigaddset(&blocked, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &blocked, &before);

  // The child shares this memory until its exec: it leaves the reason of a failure here.
  volatile int exec_error = 0;
  const pid_t program = ::vfork();
  if (program < 0) {
    report(Report::ExecFailed, errno);
    return 127;
  }
  if (program == 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    int first_error = ENOENT;
    for (long i = 0; i < candidates; ++i) {
      ::execve(paths[i], program_argv, environ);
      if (errno != ENOENT && errno != ENOTDIR && first_error == ENOENT) first_error = errno;
    }
    exec_error = first_error;
    ::_exit(127);
  }
  if (exec_error != 0) {
    report(Report::ExecFailed, exec_error);
    while (::waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
    }
    return 127;
  }
  // The program's streams are the program's: the starter sees them end when it ends.
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);
  report(Report::Started, program);

  // The starter alone holds the report pipe's read end (close-on-exec there, passed to no child),
  // so the pipe breaking means the starter has gone, however it went. PR_SET_PDEATHSIG would
  // follow the starting thread instead, which may end while the starter goes on.
  const int signals = ::signalfd(-1, &waited, SFD_CLOEXEC);
  for (bool running = true; running;) {
    pollfd watched[2] = {{kReportFd, 0, 0}, {signals, POLLIN, 0}};
    if (::poll(watched, signals >= 0 ? 2 : 1, signals >= 0 ? -1 : 100) < 0) continue;
    if ((watched[0].revents & (POLLERR | POLLHUP)) != 0) break;
    if (signals >= 0 && (watched[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      (void)::read(signals, &info, sizeof info);
    }
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid < 0 && errno == EINTR) continue;
      if (pid <= 0) break;
      if (pid != program) continue;
      if (WIFEXITED(status))
        report(Report::Exited, WEXITSTATUS(status));
      else
        report(Report::Signalled, WTERMSIG(status));
      running = false;
    }
  }
  if (signals >= 0) ::close(signals);
  ::close(kReportFd);
  end_leftovers(grace_ms, waited);
  return 0;
}
