#pragma once
// Finding and ending the processes below one process, read from /proc. Used by the reaper (a
// small static program) and by the program that starts children alike, so it allocates nothing
// and needs no more than system calls and a little libc.
#include <sys/types.h>

namespace platform::reaper {

// The fields of /proc/<pid>/stat that ending a tree needs.
struct ProcessStat {
  pid_t pid = 0;
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

// False when the process is gone or its stat cannot be read.
bool read_process_stat(pid_t pid, ProcessStat& stat);

// Everything below root, or only what has left root's process group (a signal to the group
// misses it).
enum class Reach { All, OutsideGroup };

// Sends the signal to every process below root within reach; one gone meanwhile is skipped.
void signal_below(pid_t root, int signal, Reach reach);

// Kills every process below root within reach: each is stopped first, so none can start another
// unseen. Only safe while root is known not to have been reaped (its id could be reused).
void freeze_and_kill_below(pid_t root, Reach reach);

}  // namespace platform::reaper
