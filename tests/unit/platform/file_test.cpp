#include "platform/file.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

class WholeFile : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  testing_support::TempDir dir_;
};

TEST_F(WholeFile, WriteCreatesThenTruncatesAndReadGivesItBack) {
  const std::string file = path("out.json");
  ASSERT_FALSE(platform::write_whole_file(file, "a longer first content"));
  ASSERT_FALSE(platform::write_whole_file(file, std::string("{}\0x", 4)));
  std::string read;
  ASSERT_FALSE(platform::read_whole_file(file, read));
  EXPECT_EQ(read, std::string("{}\0x", 4));
}

TEST_F(WholeFile, ReadsAFileLargerThanAnyOneRead) {
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += std::to_string(i) + ",";
  const std::string file = path("big");
  ASSERT_FALSE(platform::write_whole_file(file, big));
  std::string read = "kept:";
  ASSERT_FALSE(platform::read_whole_file(file, read));
  EXPECT_EQ(read, "kept:" + big);
}

TEST_F(WholeFile, FailuresGiveTheSystemsErrorNumber) {
  fs::create_directory(dir_.path() / "sub");
  struct Case {
    const char* what;
    bool write;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"write below a missing directory", true, path("missing/x"), ENOENT},
      {"write over a directory", true, path("sub"), EISDIR},
      {"read a missing file", false, path("absent"), ENOENT},
      {"read a directory", false, path("sub"), EISDIR},
  };
  for (const auto& c : cases) {
    std::string read;
    const std::error_code error =
        c.write ? platform::write_whole_file(c.path, "x") : platform::read_whole_file(c.path, read);
    EXPECT_EQ(error.value(), c.error) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
  }
  // Callers show the system's own text, without a number.
  std::string unread;
  EXPECT_EQ(platform::read_whole_file(path("absent"), unread).message(),
            "No such file or directory");
}

// Runs body on a thread of its own on which openat2 fails as on a kernel without it, so that
// open_without_symlinks takes its walk from "/". The filter ends with the thread.
template <class Body>
void without_openat2(Body body) {
  std::thread thread([&] {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
    ASSERT_EQ(::syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0), -1);
    ASSERT_EQ(errno, ENOSYS);
    body();
  });
  thread.join();
}

// A link is refused wherever it stands, also as the last component of an O_PATH open (which is
// how a file is asked to exist), whether the kernel resolves the path or the walk does.
TEST(OpenWithoutSymlinks, RefusesEveryLinkOnBothWays) {
  const testing_support::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directory(root / "d");
  { std::ofstream(root / "f") << "x"; }
  fs::create_symlink(root / "f", root / "to-file");
  fs::create_symlink(root / "gone", root / "dangling");
  fs::create_directory_symlink(root / "d", root / "to-dir");
  { std::ofstream(root / "d" / "inner") << "x"; }
  struct Case {
    const char* name;
    int flags;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"f", O_PATH, true},
      {"d", O_PATH, true},
      {"d/inner", O_PATH, true},
      {"to-file", O_PATH, false},
      {"dangling", O_PATH, false},
      {"to-dir", O_PATH, false},
      {"to-dir/inner", O_PATH, false},
      {"gone", O_PATH, false},
      {"to-file", O_RDONLY, false},
      {"dangling", O_RDONLY, false},
      {"f", O_RDONLY, true},
  };
  const auto check = [&](const char* way) {
    for (const auto& c : cases) {
      const auto opened = platform::open_without_symlinks((root / c.name).string(), c.flags);
      EXPECT_EQ(bool(opened), c.opens) << way << ": " << c.name << " flags " << c.flags;
    }
  };
  check("openat2");
  without_openat2([&] { check("walk"); });
}

// Another instance clears the staging directory again and again while saves go on: none fails,
// none is lost, and nothing stays behind.
TEST(ReplaceFileAtomically, SavesOutlastAStagingDirectoryClearedMeanwhile) {
  const testing_support::TempDir dir;
  fs::create_directory(dir.path() / "staging");
  const platform::FileDescriptor staging(
      ::open((dir.path() / "staging").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const platform::FileDescriptor target(
      ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(staging.valid() && target.valid());
  std::atomic<bool> saving = true;
  std::thread cleaner([&] {
    while (saving) platform::remove_abandoned_staging_files(staging.get());
  });
  constexpr int kSaves = 100;
  for (int i = 0; i < kSaves; ++i) {
    const auto saved = platform::replace_file_atomically(staging.get(), target.get(), "p.json",
                                                         "save " + std::to_string(i));
    EXPECT_TRUE(saved) << i << ": " << saved.error();
  }
  saving = false;
  cleaner.join();
  std::string read;
  ASSERT_FALSE(platform::read_whole_file((dir.path() / "p.json").string(), read));
  EXPECT_EQ(read, "save " + std::to_string(kSaves - 1));
  EXPECT_TRUE(fs::is_empty(dir.path() / "staging"));
}

// A signal that lands while a call blocks makes it fail with EINTR unless the call is retried.
class Interrupted : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call returns EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved_), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    read_end_ = platform::FileDescriptor(fds[0]);
    write_end_ = platform::FileDescriptor(fds[1]);
  }
  void TearDown() override { ::sigaction(SIGUSR1, &saved_, nullptr); }

  // Signals the thread again and again until it is done.
  static void interrupt_until(std::thread& thread, const std::atomic<bool>& done) {
    for (int i = 0; i < 50 && !done; ++i) {
      ::pthread_kill(thread.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  struct sigaction saved_ {};
  platform::FileDescriptor read_end_;
  platform::FileDescriptor write_end_;
};

TEST_F(Interrupted, ReadAllRetriesAndReadsToTheEnd) {
  std::string read;
  std::error_code error;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    error = platform::read_all(read_end_.get(), read);
    done = true;
  });
  interrupt_until(reader, done);  // the reader blocks: nothing is written yet
  ASSERT_FALSE(platform::write_all(write_end_.get(), "late bytes"));
  ::close(write_end_.release());
  reader.join();
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(read, "late bytes");
}

TEST_F(Interrupted, WriteAllRetriesAndWritesEveryByte) {
  // Far more than a pipe holds, so the writer blocks until the reader starts.
  const std::string data(1u << 20, 'x');
  std::error_code error;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    error = platform::write_all(write_end_.get(), data);
    ::close(write_end_.release());
    done = true;
  });
  interrupt_until(writer, done);
  std::string read;
  ASSERT_FALSE(platform::read_all(read_end_.get(), read));
  writer.join();
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(read.size(), data.size());
}

}  // namespace
