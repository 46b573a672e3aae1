#pragma once
// What the code under test writes to standard output or standard error. It takes over the file
// descriptor itself, so child processes started meanwhile are caught as well.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

namespace testing_support {

class StreamCapture {
 public:
  // STDOUT_FILENO or STDERR_FILENO; catches from here until take().
  explicit StreamCapture(int fd) : fd_(fd) {
    flush();
    file_ = ::memfd_create("captured", MFD_CLOEXEC);
    saved_ = ::dup(fd_);
    ::dup2(file_, fd_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  ~StreamCapture() { take(); }

  // Gives the stream back and returns everything it received.
  std::string take() {
    if (file_ < 0) return {};
    flush();
    ::dup2(saved_, fd_);
    ::close(saved_);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    ::close(file_);
    file_ = -1;
    return text;
  }

 private:
  static void flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }

  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace testing_support
