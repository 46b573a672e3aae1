#include "platform/file.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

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
