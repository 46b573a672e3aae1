#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace {

using platform::ChildProcess;
using platform::ChildResult;
using platform::ChildSpec;

ChildSpec spec_of(std::string program, std::vector<std::string> args) {
  ChildSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  return spec;
}

ChildResult run_ok(const ChildSpec& spec) {
  auto ran = platform::run_child(spec);
  if (!ran) ADD_FAILURE() << ran.error();
  return std::move(ran).value();
}

ChildProcess start_ok(const ChildSpec& spec) {
  auto started = ChildProcess::start(spec);
  if (!started) ADD_FAILURE() << started.error();
  return std::move(started).value();
}

TEST(ChildProcess, PassesEachArgumentWholeWithoutAShell) {
  // A bare name is found on PATH; quotes, blanks and shell syntax reach the child unchanged.
  auto result = run_ok(spec_of("printf", {"%s|", "a b", "c'd\"e", "$HOME", "x;y", ""}));
  EXPECT_TRUE(platform::exited_with(result.status, 0));
  EXPECT_EQ(result.out, "a b|c'd\"e|$HOME|x;y||");
  EXPECT_EQ(result.err, "");
}

std::atomic<int> g_forks{0};

TEST(ChildProcess, StartsWithoutForkingThisProgram) {
  // fork() runs the atfork handlers; a start that does not copy this process's memory does not.
  static const int registered = pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
  ASSERT_EQ(registered, 0);
  const int before = g_forks;
  auto result = run_ok(spec_of("true", {}));
  EXPECT_TRUE(platform::exited_with(result.status, 0));
  EXPECT_EQ(g_forks, before);
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
  auto three = run_ok(spec_of("sh", {"-c", "echo oops >&2; exit 3"}));
  EXPECT_TRUE(platform::exited_with(three.status, 3));
  EXPECT_EQ(three.err, "oops\n");

  auto killed = run_ok(spec_of("sh", {"-c", "kill -KILL $$"}));
  ASSERT_TRUE(std::holds_alternative<platform::Signalled>(killed.status));
  EXPECT_EQ(std::get<platform::Signalled>(killed.status).signal, SIGKILL);
  EXPECT_FALSE(platform::exited_with(killed.status, 0));
}

TEST(ChildProcess, ProgramThatCannotStartIsAnError) {
  const testing_support::TempDir temp;
  const auto plain = temp.path() / "not_executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    std::string message;
  };
  for (const Case& c : {Case{"kelvo-no-such-program-anywhere", "No such file or directory"},
                        Case{(temp.path() / "missing").string(), "No such file or directory"},
                        Case{plain.string(), "Permission denied"}}) {
    auto ran = platform::run_child(spec_of(c.program, {}));
    ASSERT_FALSE(ran) << c.program;
    EXPECT_EQ(ran.error(), c.message) << c.program;
  }
}

TEST(ChildProcess, RunsInTheWorkingDirectoryWithEmptyInput) {
  const testing_support::TempDir temp;
  auto spec = spec_of("sh", {"-c", "pwd; cat; echo end"});
  spec.working_dir = temp.path().string();
  auto result = run_ok(spec);
  EXPECT_EQ(result.out, std::filesystem::canonical(temp.path()).string() + "\nend\n");
}

TEST(ChildProcess, RelativeProgramPathIsTakenFromTheCallersDirectory) {
  const testing_support::TempDir temp;
  std::filesystem::create_directories(temp.path() / "bin");
  std::filesystem::create_directories(temp.path() / "elsewhere");
  { std::ofstream(temp.path() / "bin" / "tool") << "#!/bin/sh\necho tool ran\n"; }
  std::filesystem::permissions(temp.path() / "bin" / "tool", std::filesystem::perms::owner_all);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  auto spec = spec_of("./bin/tool", {});
  spec.working_dir = (temp.path() / "elsewhere").string();
  auto ran = platform::run_child(spec);
  std::filesystem::current_path(before);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "tool ran\n");
}

TEST(ChildProcess, MegabytesOnBothStreamsNeverDeadlock) {
  // Each order fills one pipe while the other is still empty.
  for (const char* script : {"head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero",
                             "head -c 5000000 /dev/zero; head -c 3000000 /dev/zero >&2"}) {
    auto result = run_ok(spec_of("sh", {"-c", script}));
    EXPECT_TRUE(platform::exited_with(result.status, 0));
    EXPECT_EQ(result.out.size(), 5000000u);
    EXPECT_EQ(result.err.size(), 3000000u);
  }
}

TEST(ChildProcess, EachChildLeadsAProcessGroupOfItsOwn) {
  auto child = start_ok(spec_of("sleep", {"60"}));
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  EXPECT_NE(::getpgid(child.pid()), ::getpgrp());
  child.terminate();
  auto waited = child.wait();
  ASSERT_TRUE(waited);
  EXPECT_EQ(std::get<platform::Signalled>(waited->status).signal, SIGTERM);
}

TEST(ChildProcess, AnotherThreadEndsTheWholeGroupEvenWhenItIgnoresTerm) {
  // The shell and its sleep both ignore SIGTERM, and the sleep holds the output pipe open: wait()
  // returns only when the whole group is gone.
  const testing_support::TempDir temp;
  const auto ready = temp.path() / "ready";
  auto child = start_ok(
      spec_of("sh", {"-c", "trap '' TERM; : > '" + ready.string() + "'; sleep 60; echo late"}));
  std::thread stopper([&] {
    for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.terminate(std::chrono::milliseconds(200));
  });
  auto waited = child.wait();
  stopper.join();
  ASSERT_TRUE(waited);
  const auto& result = *waited;
  ASSERT_TRUE(std::holds_alternative<platform::Signalled>(result.status));
  EXPECT_EQ(std::get<platform::Signalled>(result.status).signal, SIGKILL);
  EXPECT_EQ(result.out, "");
}

using testing_support::alive;
using testing_support::gone_soon;
using testing_support::read_pid;

// Python that runs `start` (which binds a process to p), writes p's pid, then does `then`.
ChildSpec with_grandchild(const std::filesystem::path& pid_file, const std::string& start,
                          const std::string& then) {
  return spec_of("python3",
                 {"-c", "import subprocess, time\n" + start + "open('" + pid_file.string() +
                            "', 'w').write(str(p.pid))\n"
                            "print('child done', flush=True)\n" +
                            then + "\n"});
}

// Python that starts `sleep 600` in a session of its own (so outside the child's group), writes
// its pid, then does `then`.
ChildSpec with_escaped_grandchild(const std::filesystem::path& pid_file, const std::string& then) {
  return with_grandchild(pid_file, testing_support::kOwnSession, then);
}

TEST(ChildProcess, WhatAChildLeavesRunningEndsWithoutHoldingItsWait) {
  for (const char* start : {testing_support::kOwnSession, testing_support::kIgnoresTerm}) {
    const testing_support::TempDir temp;
    const auto pid_file = temp.path() / "grandchild";
    pid_t grandchild = 0;
    {
      auto child = start_ok(with_grandchild(pid_file, start, "pass"));
      auto waited = child.wait();
      ASSERT_TRUE(waited) << start;
      EXPECT_TRUE(platform::exited_with(waited->status, 0)) << start;
      EXPECT_EQ(waited->out, "child done\n") << start;
      grandchild = read_pid(pid_file);
      ASSERT_GT(grandchild, 0) << start;
      // One that ignores SIGTERM is only killed after the grace: the wait did not wait for it.
      if (start == testing_support::kIgnoresTerm) {
        EXPECT_TRUE(alive(grandchild));
      }
    }
    // Gone with the object, reaped: not even a zombie is left.
    EXPECT_FALSE(alive(grandchild)) << start;
    if (alive(grandchild)) ::kill(grandchild, SIGKILL);
  }
}

TEST(ChildProcess, TerminateEndsWhatTheChildLeavesAsItDies) {
  const testing_support::TempDir temp;
  const auto pid_file = temp.path() / "grandchild";
  const auto ready = temp.path() / "ready";
  struct Case {
    const char* name;
    std::string code;
    std::filesystem::path started;  // there once the child is ready for the stop
  };
  const Case cases[] = {
      // The child dies on SIGTERM; its group's sleep ignores it.
      {"group member ignoring SIGTERM",
       std::string("import subprocess, time\n") + testing_support::kIgnoresTerm + "open('" +
           pid_file.string() +
           "', 'w').write(str(p.pid))\n"
           "time.sleep(600)\n",
       pid_file},
      // The child's SIGTERM handler starts a process in a new session, then the child exits.
      {"new session from the handler",
       "import signal, subprocess, sys, time\n"
       "def on_term(*_):\n"
       "    p = subprocess.Popen(['sleep', '600'], start_new_session=True)\n"
       "    open('" +
           pid_file.string() +
           "', 'w').write(str(p.pid))\n"
           "    sys.exit(0)\n"
           "signal.signal(signal.SIGTERM, on_term)\n"
           "open('" +
           ready.string() +
           "', 'w').close()\n"
           "time.sleep(600)\n",
       ready}};
  for (const Case& c : cases) {
    std::filesystem::remove(pid_file);
    std::filesystem::remove(ready);
    pid_t grandchild = 0;
    {
      auto child = start_ok(spec_of("python3", {"-c", c.code}));
      std::thread stopper([&] {
        for (int i = 0; i < 3000 && !std::filesystem::exists(c.started); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.terminate(std::chrono::milliseconds(300));
      });
      auto waited = child.wait();
      stopper.join();
      ASSERT_TRUE(waited) << c.name;
      grandchild = read_pid(pid_file);
      ASSERT_GT(grandchild, 0) << c.name;
    }
    EXPECT_TRUE(gone_soon(grandchild)) << c.name;
    if (alive(grandchild)) ::kill(grandchild, SIGKILL);
  }
}

TEST(ChildProcess, TerminateAlsoEndsDescendantsThatLeftTheGroup) {
  const testing_support::TempDir temp;
  const auto pid_file = temp.path() / "grandchild";
  auto child = start_ok(with_escaped_grandchild(pid_file, "time.sleep(600)"));
  const pid_t grandchild = read_pid(pid_file);
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(alive(grandchild));
  std::thread stopper([&] { child.terminate(); });
  auto waited = child.wait();
  stopper.join();
  ASSERT_TRUE(waited);
  EXPECT_TRUE(std::holds_alternative<platform::Signalled>(waited->status));
  EXPECT_FALSE(alive(grandchild));
  if (alive(grandchild)) ::kill(grandchild, SIGKILL);
}

TEST(ChildProcess, ChildIsReapedWhenTheObjectGoes) {
  pid_t pid = -1;
  {
    auto child = start_ok(spec_of("sleep", {"60"}));
    pid = child.pid();
  }
  // Neither running nor a zombie: the id is gone.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  {
    auto child = start_ok(spec_of("true", {}));
    pid = child.pid();
    auto waited = child.wait();
    ASSERT_TRUE(waited);
    // Waited for but not yet reaped: the group can still be signalled safely.
    EXPECT_TRUE(platform::signal_process_group(pid, 0));
  }
  EXPECT_FALSE(platform::signal_process_group(pid, 0));
}

TEST(ChildProcess, IgnoredSignalsOfTheParentAreNotInherited) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  // A child that inherited an ignored SIGPIPE would never be ended by a closed pipe.
  auto result = run_ok(spec_of("grep", {"SigIgn", "/proc/self/status"}));
  sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_EQ(result.out.rfind("SigIgn:\t", 0), 0u) << result.out;
  const unsigned long long ignored = std::stoull(result.out.substr(8), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << result.out;
}

// Python that listens on a port with a grandchild in a session of its own holding it too, says
// so in the file, then sleeps.
ChildSpec holding_a_port(const std::filesystem::path& file) {
  return spec_of("python3", {"-c", "import os, subprocess, time\n" +
                                       testing_support::holds_port_in_own_session(file) +
                                       "time.sleep(300)\n"});
}

// The program goes while its child runs, without ending it: killed, or exiting as if nothing ran.
TEST(ChildProcessDeathTest, WhatAChildLeavesEndsWhenTheProgramGoesHoweverItGoes) {
  for (const bool killed : {true, false}) {
    const testing_support::TempDir temp;
    const auto held_file = temp.path() / "held";
    const auto reaper_file = temp.path() / "reaper";
    const auto program = [&] {
      // Started on a thread that ends at once: the child must not hang on that thread's life.
      ChildProcess* child = nullptr;
      std::thread([&] {
        auto started = ChildProcess::start(holding_a_port(held_file));
        if (started) child = new ChildProcess(std::move(started).value());
      }).join();
      if (child == nullptr || testing_support::read_held_port(held_file).port == 0) std::_Exit(3);
      if (!alive(child->pid())) std::_Exit(4);
      std::ofstream(reaper_file) << child->pid();
      if (killed) ::raise(SIGKILL);
      std::_Exit(0);  // the child's object is never destroyed
    };
    if (killed)
      EXPECT_EXIT(program(), ::testing::KilledBySignal(SIGKILL), "");
    else
      EXPECT_EXIT(program(), ::testing::ExitedWithCode(0), "");
    const auto held = testing_support::read_held_port(held_file);
    const pid_t reaper = read_pid(reaper_file);
    ASSERT_GT(held.port, 0) << killed;
    EXPECT_TRUE(gone_soon(held.holder)) << killed;
    EXPECT_TRUE(gone_soon(held.grandchild)) << killed;
    EXPECT_TRUE(gone_soon(reaper)) << killed;
    EXPECT_TRUE(testing_support::port_free_soon(held.port)) << killed;
    testing_support::kill_if_alive(held);
  }
}

// A copy of the starter program in dir, with the given reaper beside it (none when absent).
std::filesystem::path starter_in(const std::filesystem::path& dir,
                                 const std::optional<std::string>& reaper, bool executable) {
  const auto program = dir / "program";
  std::filesystem::copy_file(KELVO_CHILD_STARTER, program);
  if (reaper) {
    std::ofstream(dir / platform::kReaperName) << *reaper;
    if (executable)
      std::filesystem::permissions(dir / platform::kReaperName, std::filesystem::perms::owner_all);
  }
  return program;
}

TEST(ChildProcess, AReaperThatCannotServeIsNamedAndNeverWaitedForLong) {
  struct Case {
    const char* name;
    std::optional<std::string> reaper;
    bool executable;
    std::string says;
  };
  const Case cases[] = {
      // A program copied elsewhere uses no reaper but its own.
      {"missing", std::nullopt, false, "cannot be started: No such file or directory"},
      {"not executable", "#!/bin/sh\n", false, "cannot be started: Permission denied"},
      {"ends at once", "#!/bin/sh\nexit 0\n", true, "ended before starting the program"},
      // Keeps the report pipe open and says nothing.
      {"silent", "#!/bin/sh\nexec sleep 600\n", true,
       "did not report within " + std::to_string(platform::kFirstReportWait.count()) + " ms"},
  };
  for (const Case& c : cases) {
    const testing_support::TempDir temp;
    const auto dir = std::filesystem::canonical(temp.path());
    const auto program = starter_in(dir, c.reaper, c.executable);
    auto result = run_ok(spec_of(program.string(), {"true"}));
    EXPECT_TRUE(platform::exited_with(result.status, 1)) << c.name << ": " << result.out;
    EXPECT_EQ(result.out,
              "error: kelvo-reaper at '" + (dir / "kelvo-reaper").string() + "' " + c.says + "\n")
        << c.name;
  }
}

}  // namespace
