#pragma once
// Files through their descriptors: one owner, whole-file reads and writes, the system's error
// texts.
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/expected.hpp"

namespace platform {

// Owns one open file descriptor and closes it once.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// "No such file or directory (os error 2)".
std::string os_error(int err);
// The same for an error code: the system's number where it has one, else the message alone.
std::string os_error(const std::error_code& error);

// What a whole-file read of something that is neither a regular file nor a directory (a FIFO, a
// device) is refused with: "not a regular file".
std::error_code not_regular_file();

// Appends the rest of an open regular file to out, read with one buffer sized from its length.
// Anything but a regular file is refused before a byte is read: a directory with EISDIR, any
// other kind with not_regular_file().
std::error_code read_regular_file(int fd, std::string& out);
// The same for the file at path, opened without waiting: a FIFO does not block the open until a
// writer comes, and a terminal does not become the controlling one.
std::error_code read_regular_file(const std::string& path, std::string& out);

// The calls below retry an interrupted call and give back the error of the call that failed, so
// that each caller words it as its own texts do.

// Writes all of data.
std::error_code write_all(int fd, std::string_view data);
// Appends the rest of the file to out. size_hint, the length expected, sizes the first buffer
// one byte longer, so that the end is usually seen without growing it.
std::error_code read_all(int fd, std::string& out, std::size_t size_hint = 0);
// Creates or truncates the file (mode 0644 before the umask) and writes data to it. A failed
// close counts: it may be the first to report a full disk.
std::error_code write_whole_file(const std::string& path, std::string_view data);
// Appends the whole file, of whatever kind, to out.
std::error_code read_whole_file(const std::string& path, std::string& out);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace platform

namespace platform {

// Opens an absolute path whose every component must be what it names, not a symbolic link
// (openat2 with RESOLVE_NO_SYMLINKS where the kernel has it, else a walk with O_NOFOLLOW from
// "/"). A path checked symlink-free and opened this way cannot be redirected in between.
Expected<FileDescriptor> open_without_symlinks(const std::string& path, int flags,
                                               unsigned mode = 0);

// Replaces a file's content so that a crash leaves either the old or the new content: the bytes
// go to a temporary file in staging_dir, which is flushed to disk and renamed over the target,
// then the target's directory is flushed. staging_dir must be on the target's file system; no
// directory is created. The target keeps its permission bits.
// The temporary file is locked (flock) while it is in use, so that
// remove_abandoned_staging_files can tell it from a leftover.
Expected<bool> replace_file_atomically(int staging_dir, int target_dir, const std::string& name,
                                       std::string_view contents);

// Removes what writers that ended before they were done (a crash mid-write) left in staging_dir;
// the files of writes still in progress, in this process or another, stay.
void remove_abandoned_staging_files(int staging_dir);

}  // namespace platform
