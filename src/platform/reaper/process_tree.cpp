#include "platform/reaper/process_tree.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace platform::reaper {

namespace {

// Parents read so far in one walk. Most processes share their ancestors, so with this each
// /proc entry is read about once; a slot taken by another pid only costs a read again.
struct ParentCache {
  static constexpr size_t kSlots = 2048;
  pid_t pid[kSlots] = {};
  pid_t parent[kSlots] = {};

  void put(pid_t of, pid_t up) {
    const size_t slot = static_cast<size_t>(of) % kSlots;
    pid[slot] = of;
    parent[slot] = up;
  }
  bool get(pid_t of, pid_t& up) const {
    const size_t slot = static_cast<size_t>(of) % kSlots;
    if (pid[slot] != of) return false;
    up = parent[slot];
    return true;
  }
};

bool parse_pid(const char* text, pid_t& pid) {
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  if (value <= 0 || end == text || *end != '\0') return false;
  pid = static_cast<pid_t>(value);
  return true;
}

// True when root is at or above `at` among the ancestors; one gone meanwhile ends the chain.
bool reaches(pid_t at, pid_t root, ParentCache& cache) {
  for (int depth = 0; depth < 4096 && at > 1; ++depth) {
    if (at == root) return true;
    pid_t up = 0;
    if (!cache.get(at, up)) {
      ProcessStat stat;
      if (!read_process_stat(at, stat)) return false;
      up = stat.parent;
      cache.put(at, up);
    }
    at = up;
  }
  return false;
}

// Calls visit(stat) for every process below root within reach, root itself excluded.
template <typename Visit>
void for_each_below(pid_t root, Reach reach, Visit&& visit) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  ParentCache cache;
  alignas(dirent64) char entries[8192];
  for (;;) {
    const ssize_t got = ::getdents64(proc, entries, sizeof entries);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      ProcessStat stat;
      if (!parse_pid(entry->d_name, pid) || !read_process_stat(pid, stat)) continue;
      cache.put(pid, stat.parent);
      if (pid == root || (reach == Reach::OutsideGroup && stat.group == root)) continue;
      if (reaches(stat.parent, root, cache)) visit(stat);
    }
  }
  ::close(proc);
}

bool contains(const pid_t* pids, size_t count, pid_t pid) {
  for (size_t i = 0; i < count; ++i)
    if (pids[i] == pid) return true;
  return false;
}

bool stopped_or_dead(char state) {
  return state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

}  // namespace

bool read_process_stat(pid_t pid, ProcessStat& stat) {
  if (pid <= 0) return false;
  char path[40] = "/proc/";
  char digits[16];
  size_t n = 0;
  for (unsigned long rest = static_cast<unsigned long>(pid); rest > 0; rest /= 10)
    digits[n++] = static_cast<char>('0' + rest % 10);
  size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  memcpy(path + at, "/stat", 6);

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[512];
  ssize_t got = 0;
  do {
    got = ::read(fd, line, sizeof line - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return false;
  line[got] = '\0';
  // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
  const char* close = strrchr(line, ')');
  if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') return false;
  char* end = nullptr;
  const long parent = strtol(close + 4, &end, 10);
  if (end == close + 4 || *end != ' ') return false;
  const char* group_at = end + 1;
  const long group = strtol(group_at, &end, 10);
  if (end == group_at) return false;
  stat = {pid, close[2], static_cast<pid_t>(parent), static_cast<pid_t>(group)};
  return true;
}

void signal_below(pid_t root, int signal, Reach reach) {
  if (root <= 0) return;
  for_each_below(root, reach, [&](const ProcessStat& found) { ::kill(found.pid, signal); });
}

void freeze_and_kill_below(pid_t root, Reach reach) {
  if (root <= 0) return;
  // Stopped processes cannot start more, so looking again until nothing new shows finds all.
  // Past the list's room, a process that shows as stopped counts as seen.
  pid_t frozen[4096];
  size_t count = 0;
  bool full = false;
  for (int round = 0; round < 64; ++round) {
    bool grew = false;
    for_each_below(root, reach, [&](const ProcessStat& found) {
      if (contains(frozen, count, found.pid)) return;
      if (count < sizeof frozen / sizeof frozen[0]) {
        frozen[count++] = found.pid;
      } else {
        full = true;
        if (stopped_or_dead(found.state)) return;
      }
      ::kill(found.pid, SIGSTOP);
      grew = true;
    });
    if (!grew) break;
  }
  for (size_t i = 0; i < count; ++i) ::kill(frozen[i], SIGKILL);
  if (full) signal_below(root, SIGKILL, reach);
}

}  // namespace platform::reaper
