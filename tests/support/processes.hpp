#pragma once
// Looking at processes that a test's children leave behind, and the Python that starts them.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

// Running, not a zombie that nobody has reaped yet.
inline bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A process killed just now may take a moment to die; true once it has, false after seconds.
inline bool gone_soon(pid_t pid) {
  for (int i = 0; i < 1000 && alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !alive(pid);
}

// The pid a child writes into the file, once it is there.
inline pid_t read_pid(const std::filesystem::path& file) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Python statements that start a process which outlives its starter and bind it to `p`.
// One that ignores SIGTERM (only SIGKILL ends it), in its starter's process group; the line
// it prints once the trap is set is read first, so no SIGTERM comes before.
inline const char* const kIgnoresTerm =
    "p = subprocess.Popen(['sh', '-c', \"trap '' TERM; echo ready; exec sleep 64\"], "
    "stdout=subprocess.PIPE)\n"
    "p.stdout.readline()\n";
// One in a session of its own, out of reach of its starter's group.
inline const char* const kOwnSession =
    "p = subprocess.Popen(['sleep', '600'], start_new_session=True)\n";

// Indents every line of Python code by four blanks, for a function body.
inline std::string indented(const std::string& code) {
  std::string out = "    ";
  for (std::size_t i = 0; i < code.size(); ++i) {
    out += code[i];
    if (code[i] == '\n' && i + 1 < code.size()) out += "    ";
  }
  return out;
}

}  // namespace testing_support
