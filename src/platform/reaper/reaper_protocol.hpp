#pragma once
// How a child process is started under kelvo-reaper and what the reaper tells its starter.
//
// Command line: kelvo-reaper <grace ms> <candidate count> <candidate paths...> <argv...>
// The reaper tries each candidate path in turn with the given argv, and writes records to its
// descriptor 3: first Started or ExecFailed, then the program's Exited or Signalled as soon as
// the program has ended. Then it ends whatever the program left running and exits. The starter
// alone holds the pipe's read end: once that closes (the starter has gone), the reaper ends the
// program and all below it, and exits.
#include <chrono>
#include <cstdint>

namespace platform::reaper {

inline constexpr int kReportFd = 3;

// After SIGTERM, what is to end has this long before it is killed: what a program left running,
// at its reaper (given on the command line), and a child its starter ends.
inline constexpr std::chrono::milliseconds kGrace{2000};
// By then a reaper has ended what its program left running (the grace and a margin); whoever
// waits for that kills what is still there.
inline constexpr std::chrono::milliseconds kLeftoversEnded = kGrace + std::chrono::seconds(1);

enum class Report : std::int32_t { Started, ExecFailed, Exited, Signalled };

struct Record {
  Report kind;
  std::int32_t value;  // the program's pid, errno, exit code or signal
};

}  // namespace platform::reaper
