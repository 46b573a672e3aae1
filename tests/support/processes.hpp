#pragma once
// Looking at processes that a test's children leave behind, and the Python that starts them.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

// The state letter in /proc/<pid>/stat ("R", "S", "Z", ...), or 0 when the process is gone.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "pid (comm) state ...": comm may hold blanks and parentheses.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Running, not a zombie that nobody has reaped yet.
inline bool alive(pid_t pid) {
  const char state = process_state(pid);
  return state != 0 && state != 'Z';
}

// A process killed just now may take a moment to die; true once it has, false after seconds.
inline bool gone_soon(pid_t pid) {
  for (int i = 0; i < 1000 && alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !alive(pid);
}

// True once a child has made the file, false after a minute.
inline bool exists_soon(const std::filesystem::path& file) {
  for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::filesystem::exists(file);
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

// Python statements that listen on a free port of the loopback and start `sleep 600` in a
// session of its own that holds the socket too (bound to `p`), then write
// "<port> <own pid> <sleep's pid>" into the file, whole once it is there. Needs os and subprocess.
inline std::string holds_port_in_own_session(const std::filesystem::path& file) {
  const std::string part = (file.string() + ".part");
  return "import socket\n"
         "s = socket.socket()\n"
         "s.bind(('127.0.0.1', 0))\n"
         "s.listen()\n"
         "p = subprocess.Popen(['sleep', '600'], start_new_session=True, pass_fds=[s.fileno()])\n"
         "with open(r'" +
         part +
         "', 'w') as f:\n"
         "    f.write('%d %d %d' % (s.getsockname()[1], os.getpid(), p.pid))\n"
         "os.rename(r'" +
         part + "', r'" + file.string() + "')\n";
}

struct HeldPort {
  int port = 0;
  pid_t holder = 0;      // the Python that listens
  pid_t grandchild = 0;  // the sleep in its own session
};

// What holds_port_in_own_session wrote, once it is there; zeros after half a minute.
inline HeldPort read_held_port(const std::filesystem::path& file) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(file);
    HeldPort held;
    if (in >> held.port >> held.holder >> held.grandchild) return held;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// True once this process can listen on the loopback port, false after seconds.
inline bool port_free_soon(int port) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (bound) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Ends what a failed test left behind.
inline void kill_if_alive(const HeldPort& held) {
  for (pid_t pid : {held.holder, held.grandchild})
    if (pid > 0 && alive(pid)) ::kill(pid, SIGKILL);
}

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
