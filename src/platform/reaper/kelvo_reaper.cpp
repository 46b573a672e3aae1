// The small program every child process is started under. It is the subreaper of the program
// it starts, so whatever the program leaves running stays below it; it reports the program's
// end at once, then ends those leftovers (SIGTERM, a grace, SIGKILL) and exits when none is left.
// When its starter goes first, however it goes, it ends the program and all below it the same way.
// System calls and a little libc only, linked statically: it starts in well under a millisecond.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/reaper/reaper_protocol.hpp"

extern char** environ;

namespace {

using platform::reaper::kReportFd;
using platform::reaper::Record;
using platform::reaper::Report;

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

template <typename T>
bool push(T*& items, size_t& count, size_t& capacity, T item) {
  if (count == capacity) {
    const size_t grown = capacity == 0 ? 256 : capacity * 2;
    void* moved = realloc(items, grown * sizeof(T));
    if (moved == nullptr) return false;
    items = static_cast<T*>(moved);
    capacity = grown;
  }
  items[count++] = item;
  return true;
}

struct Link {
  pid_t pid;
  pid_t parent;
};

int by_pid(const void* a, const void* b) {
  const pid_t x = static_cast<const Link*>(a)->pid, y = static_cast<const Link*>(b)->pid;
  return (x > y) - (x < y);
}

// Every process's parent, from /proc; one gone meanwhile is left out.
size_t read_links(Link*& links) {
  links = nullptr;
  size_t count = 0, capacity = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64] = "/proc/";
    size_t at = 6;
    for (const char* c = entry->d_name; *c != '\0' && at < sizeof path - 6; ++c) path[at++] = *c;
    memcpy(path + at, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char line[512];
    const ssize_t got = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (got <= 0) continue;
    line[got] = '\0';
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const char* close = strrchr(line, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') continue;
    const long parent = strtol(close + 4, &end, 10);
    if (end == close + 4) continue;
    push(links, count, capacity, Link{static_cast<pid_t>(pid), static_cast<pid_t>(parent)});
  }
  closedir(proc);
  qsort(links, count, sizeof(Link), by_pid);
  return count;
}

// The processes below this one.
size_t read_descendants(pid_t*& below) {
  below = nullptr;
  size_t count = 0, capacity = 0;
  Link* links = nullptr;
  const size_t n = read_links(links);
  const pid_t self = getpid();
  for (size_t i = 0; i < n; ++i) {
    pid_t at = links[i].parent;
    for (int depth = 0; depth < 4096 && at > 1; ++depth) {
      if (at == self) {
        push(below, count, capacity, links[i].pid);
        break;
      }
      const Link key{at, 0};
      const auto* up = static_cast<const Link*>(bsearch(&key, links, n, sizeof(Link), by_pid));
      if (up == nullptr) break;
      at = up->parent;
    }
  }
  free(links);
  return count;
}

bool contains(const pid_t* pids, size_t count, pid_t pid) {
  for (size_t i = 0; i < count; ++i)
    if (pids[i] == pid) return true;
  return false;
}

// Stopped processes cannot start more, so looking again until nothing new shows finds all.
void kill_everything_below() {
  pid_t* frozen = nullptr;
  size_t count = 0, capacity = 0;
  for (int round = 0; round < 64; ++round) {
    pid_t* below = nullptr;
    const size_t n = read_descendants(below);
    bool grew = false;
    for (size_t i = 0; i < n; ++i) {
      if (contains(frozen, count, below[i])) continue;
      ::kill(below[i], SIGSTOP);
      push(frozen, count, capacity, below[i]);
      grew = true;
    }
    free(below);
    if (!grew) break;
  }
  for (size_t i = 0; i < count; ++i) ::kill(frozen[i], SIGKILL);
  free(frozen);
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
  pid_t* below = nullptr;
  const size_t n = read_descendants(below);
  for (size_t i = 0; i < n; ++i) ::kill(below[i], SIGTERM);
  free(below);
  const long long deadline = now_ms() + grace_ms;
  while (!reap_ended()) {
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    sigtimedwait(&waited, nullptr, &wait);
  }
  if (reap_ended()) return;
  kill_everything_below();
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
