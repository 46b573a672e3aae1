/*
 * Replaces a file through a temporary sibling: the data goes to a fresh file in the target's
 * directory with the target's permissions, is flushed, and is renamed over the target, with
 * TempFile deleting the leftover on any early return.
 */
#include "shell/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace shell {
namespace {

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The process's umask, read without changing it (umask(2) would race with other threads).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

class TempFile {
 public:
  explicit TempFile(std::string path_template) : path_(std::move(path_template)) {
    // mkostemp rewrites the trailing XXXXXX of path_ in place, so path() names the file actually
    // created; fd_ stays negative on failure.
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

std::optional<std::string> replace_file_atomically(const std::filesystem::path& target,
                                                   std::string_view contents) {
  const auto dir = target.parent_path();
  const std::string failed = "failed to write file " + target.string() + ": ";
  // The temporary sits in the same directory so the rename stays within one file system.
  TempFile temp((dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string());
  if (temp.fd() < 0) return failed + os_error(errno);

  struct stat existing {};
  mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                       : (0666 & ~current_umask());
  if (::fchmod(temp.fd(), mode) != 0) return failed + os_error(errno);

  const char* data = contents.data();
  std::size_t left = contents.size();
  // write may take fewer bytes than asked or be interrupted; the loop resumes until every byte is
  // written.
  while (left > 0) {
    ssize_t n = ::write(temp.fd(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed + os_error(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(temp.fd()) != 0) return failed + os_error(errno);
  if (temp.close() != 0) return failed + os_error(errno);
  // Data is flushed before the rename, so the target name never points at content still only in
  // memory.
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return failed + os_error(errno);
  temp.keep();

  // Make the rename itself durable.
  int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return std::nullopt;
}

}  // namespace shell
