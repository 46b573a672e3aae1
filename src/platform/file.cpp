/*
 * Wraps POSIX file calls in std::error_code or Expected results: an owning descriptor, reads that
 * grow a buffer from a size hint, writes that retry on EINTR, and base64. Opening without symlinks
 * tries openat2 with RESOLVE_NO_SYMLINKS and falls back to a component-by-component walk from "/"
 * when the call fails with ENOSYS or EPERM. replace_file_atomically stages contents in a randomly
 * named, flock-held file and renames it over the target. remove_abandoned_staging_files deletes
 * only staged files that no writer still locks, so the two coordinate through that lock alone.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// The descriptor already held is closed before the other's is taken; a self-move is skipped so the
// object does not close its own descriptor.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// For example, ENOENT on Linux gives "No such file or directory (os error 2)".
std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// Only the generic and system categories carry errno values; other categories, such as the one
// from not_regular_file(), supply their own message.
std::string os_error(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return os_error(error.value());
  return error.message();
}

namespace {

struct NotRegularFile : std::error_category {
  const char* name() const noexcept override { return "file kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

// One static category object for every call, so codes from separate calls compare equal; the value
// 1 means something only within this category.
std::error_code not_regular_file() {
  static const NotRegularFile category;
  return {1, category};
}

// Directories give EISDIR and any other non-regular kind gives not_regular_file(), so a pipe or
// device is never read; st_size becomes read_all's hint.
std::error_code read_regular_file(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {errno, std::generic_category()};
  if (S_ISDIR(st.st_mode)) return {EISDIR, std::generic_category()};
  if (!S_ISREG(st.st_mode)) return not_regular_file();
  return read_all(fd, out, static_cast<std::size_t>(st.st_size));
}

std::error_code read_regular_file(const std::string& path, std::string& out) {
  // O_NONBLOCK keeps the open from blocking on a FIFO, which the type check then rejects; O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return {errno, std::generic_category()};
  return read_regular_file(file.get(), out);
}

std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Appends to out and keeps what it held. The spare byte past the hint lets a file of exactly the
// hinted size reach end-of-file without a resize: hint 10 gives 11 bytes, one read of 10, then a
// read of 0. On error, out keeps its earlier contents plus whatever was read.
std::error_code read_all(int fd, std::string& out, std::size_t size_hint) {
  std::size_t used = out.size();
  // The length is a hint: the file may grow or shrink while it is read.
  out.resize(used + size_hint + 1);
  for (;;) {
    // Doubles when full; with hint 0 and an empty out the buffer goes 1, 2, 4, 8 and so on.
    if (used == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.resize(used);
      return {err, std::generic_category()};
    }
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return {};
}

std::error_code write_whole_file(const std::string& path, std::string_view data) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return {errno, std::generic_category()};
  if (const auto error = write_all(file.get(), data)) return error;
  // The descriptor is released so the destructor does not close it a second time, and close's
  // error is reported rather than lost.
  if (::close(file.release()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code read_whole_file(const std::string& path, std::string& out) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {errno, std::generic_category()};
  struct stat st {};
  // Unlike read_regular_file, any kind of file is read here; non-regular ones start with hint 0.
  const std::size_t hint = ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)
                               ? static_cast<std::size_t>(st.st_size)
                               : 0;
  return read_all(file.get(), out, hint);
}

// Standard alphabet with "=" padding; the reserve is the exact output length. For example, "M"
// (0x4D) gives v = 0x4D0000, indices 19 and 16, then two pads: "TQ==".
std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const unsigned v = (at(i) << 16) | (left == 2 ? at(i + 1) << 8 : 0);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace platform

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>

#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace platform {
namespace {

// Each component is opened with O_NOFOLLOW relative to the previous directory, starting from a
// descriptor on "/". A link in the last component fails with ELOOP from the kernel, and one in an
// earlier component is reported as ELOOP. Trailing slashes are dropped first, and "/" alone is
// opened directly.
Expected<FileDescriptor> walk_without_symlinks(std::string path, int flags, unsigned mode) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") {
    FileDescriptor root(::open("/", flags | O_CLOEXEC, mode));
    if (!root.valid()) return make_error(os_error(errno));
    return root;
  }
  FileDescriptor dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return make_error(os_error(errno));
  std::size_t pos = 1;
  for (;;) {
    while (path[pos] == '/') ++pos;
    const std::size_t end = path.find('/', pos);
    const std::string part = path.substr(pos, end == std::string::npos ? end : end - pos);
    // "." and ".." are refused outright rather than resolved.
    if (part == "." || part == "..") return make_error(os_error(EXDEV));
    if (end == std::string::npos) {
      FileDescriptor file(::openat(dir.get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!file.valid()) return make_error(os_error(errno));
      // O_PATH with O_NOFOLLOW opens a last link itself; openat2 refuses it, and so does this.
      if (flags & O_PATH) {
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) return make_error(os_error(errno));
        if (S_ISLNK(st.st_mode)) return make_error(os_error(ELOOP));
      }
      return file;
    }
    FileDescriptor next(
        ::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A symbolic link where a directory was judged to be.
    if (!next.valid()) return make_error(os_error(errno == ENOTDIR ? ELOOP : errno));
    dir = std::move(next);
    pos = end + 1;
  }
}

// The process's umask, read without changing it (umask(2) would race with other threads).
mode_t current_umask() {
  // Reads the "Umask:" line as octal; for example "Umask:\t0027" gives 027, since stoul skips the
  // leading whitespace. Without that line, 022 is assumed.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// Twelve characters from 36 letters, from a generator seeded once per thread, so threads share no
// generator state.
std::string temporary_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".write-";
  for (int i = 0; i < 12; ++i) name += letters[random() % 36];
  return name;
}

}  // namespace

// The path must be absolute, so openat2 from AT_FDCWD and the walk from "/" resolve the same file.
// The mode is passed only with O_CREAT because openat2 rejects a nonzero mode otherwise.
Expected<FileDescriptor> open_without_symlinks(const std::string& path, int flags, unsigned mode) {
  if (path.empty() || path.front() != '/') return make_error(os_error(EINVAL));
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;
    // An older kernel, or a filter that does not know the call.
    if (errno == ENOSYS || errno == EPERM) break;
    return make_error(os_error(errno));
  }
  return walk_without_symlinks(path, flags, mode);
}

// Returns true on success. Staged data is written, fsynced and closed, then renamed over name in
// target_dir, so readers of that name see the old contents or the new, never a partial file.
Expected<bool> replace_file_atomically(int staging_dir, int target_dir, const std::string& name,
                                       std::string_view contents) {
  std::string temp;
  FileDescriptor file;
  // Up to 16 names are tried; when all of them collide or are removed before the lock is taken,
  // EEXIST is returned.
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temp = temporary_name();
    FileDescriptor created(
        ::openat(staging_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!created.valid()) {
      if (errno != EEXIST) return make_error(os_error(errno));
      continue;
    }
    // The lock says the file is in use until the rename; another process that clears the
    // staging directory removes only files that nobody holds.
    while (::flock(created.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int err = errno;
        ::unlinkat(staging_dir, temp.c_str(), 0);
        return make_error(os_error(err));
      }
    }
    // Removed by such a process before the lock was taken: take another name.
    struct stat st {};
    if (::fstat(created.get(), &st) != 0) return make_error(os_error(errno));
    // With no links left, created is dropped (closed) and the next attempt takes a new name.
    if (st.st_nlink > 0) file = std::move(created);
  }
  if (!file.valid()) return make_error(os_error(EEXIST));
  // Gone on every failure below.
  struct Unlink {
    int dir;
    const std::string& name;
    bool armed = true;
    ~Unlink() {
      if (armed) ::unlinkat(dir, name.c_str(), 0);
    }
  } cleanup{staging_dir, temp};
  // Shares the lock, which lasts while either descriptor is open.
  const FileDescriptor held(::dup(file.get()));
  if (!held.valid()) return make_error(os_error(errno));

  struct stat existing {};
  // An existing target's permission bits, including setuid, setgid and sticky, carry over; a new
  // file gets 0666 minus the umask, as open would give it. The fchmod is needed because the file
  // was created 0600.
  const mode_t mode = ::fstatat(target_dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0
                          ? (existing.st_mode & 07777)
                          : (0666 & ~current_umask());
  if (::fchmod(file.get(), mode) != 0) return make_error(os_error(errno));
  if (const auto error = write_all(file.get(), contents))
    return make_error(os_error(error.value()));
  // Syncing before the rename keeps the name from ever pointing at data not yet on disk after a
  // crash.
  if (::fsync(file.get()) != 0) return make_error(os_error(errno));
  // The lock still lives in held, so the file stays protected from removal between this close and
  // the rename.
  if (::close(file.release()) != 0) return make_error(os_error(errno));
  if (::renameat(staging_dir, temp.c_str(), target_dir, name.c_str()) != 0)
    return make_error(os_error(errno));
  // The staged name no longer exists after the rename, so cleanup must not unlink it, since a new
  // file could by then have that name.
  cleanup.armed = false;
  // Makes the rename itself durable.
  ::fsync(target_dir);
  return true;
}

void remove_abandoned_staging_files(int staging_dir) {
  // fdopendir owns the descriptor it is given and closedir closes it, so a copy keeps the caller's
  // staging_dir open.
  const int copy = ::dup(staging_dir);
  if (copy < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy), ::closedir);
  if (!dir) {
    ::close(copy);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // All names are gathered before any is unlinked, so removals never disturb the directory
  // listing.
  for (const auto& name : names) {
    const FileDescriptor file(::openat(staging_dir, name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
      // No writer stages through a link; what cannot be opened otherwise is left alone.
      if (errno == ELOOP) ::unlinkat(staging_dir, name.c_str(), 0);
      continue;
    }
    // Held by a writer that is still at work.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Unlinked under the lock, and only if the name still is the file that was locked.
    struct stat locked {};
    struct stat named {};
    if (::fstat(file.get(), &locked) == 0 &&
        ::fstatat(staging_dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
      ::unlinkat(staging_dir, name.c_str(), 0);
  }
}

}  // namespace platform
