/*
 * Tests the process-tree helpers: reading one process's stat record, and signalling or freezing
 * and killing everything below a root process. Each test starts its root through Spawned, which
 * gives the root a new process group that it leads. A shell script in the root writes its
 * children's pids into files in a TempDir, and the test reads them back. The test then calls the
 * helper on the root and uses testing_support to check which processes end and that the root keeps
 * running. Spawned kills and reaps the root, and the freeze test kills any child left alive
 * itself.
 */
#include "platform/reaper/process_tree.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

// Declared here so posix_spawn can hand the test's own environment to each child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::reaper::Reach;

// Started directly, leading a process group of its own; killed and reaped when it goes.
class Spawned {
 public:
  // Builds a null-terminated argument array of pointers into the strings of argv, which stays
  // alive in the parameter until posix_spawn returns. posix_spawn does no PATH search, so args[0]
  // must be a full path.
  explicit Spawned(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The flag with group 0 starts the child in a new process group whose id is its own pid, which
    // the stat test checks as stat.group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // On failure pid_ is set back to 0, so the destructor does nothing and the tests' ASSERT_GT on
    // pid() fails.
    if (::posix_spawn(&pid_, args[0], nullptr, &attributes, args.data(), environ) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attributes);
  }
  ~Spawned() {
    // For kill, a pid of 0 or below names a whole process group or every process, so nothing is
    // signalled unless a real child was started.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Copying is deleted so that exactly one object kills and reaps a given pid.
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// Neither ended nor stopped.
bool running(pid_t pid) {
  // Only the letters 'S' and 'R' count, so any other state letter, including that of a frozen
  // process, gives false.
  const char state = testing_support::process_state(pid);
  return state == 'S' || state == 'R';
}

TEST(ProcessTree, StatIsReadPastBlanksAndParenthesesInTheName) {
  testing_support::TempDir dir;
  // The name holds a blank and both parentheses, with ')' before '('. A parser that stops at the
  // first ')' or splits on blanks would read the wrong fields after the name.
  const fs::path odd = dir.path() / "a) b (c";
  fs::copy_file("/bin/sleep", odd);
  Spawned sleeper({odd.string(), "600"});
  ASSERT_GT(sleeper.pid(), 0);

  platform::reaper::ProcessStat stat;
  ASSERT_TRUE(platform::reaper::read_process_stat(sleeper.pid(), stat));
  EXPECT_EQ(stat.pid, sleeper.pid());
  // The child's parent is this test process, and its group is its own pid because of the spawn
  // attributes.
  EXPECT_EQ(stat.parent, ::getpid());
  EXPECT_EQ(stat.group, sleeper.pid());
  EXPECT_NE(stat.state, 0);

  // Pid 0 and negative pids name no single process, so nothing is read.
  EXPECT_FALSE(platform::reaper::read_process_stat(0, stat));
  EXPECT_FALSE(platform::reaper::read_process_stat(-1, stat));
}

// A root leading its group, with a sleep in the group and one in a session of its own: what the
// reach says is killed, nothing else is even stopped, and never the root.
TEST(ProcessTree, FreezeAndKillEndsWhatIsWithinReachBelowTheRoot) {
  struct Case {
    Reach reach;
    bool in_group_ends;
  };
  // OutsideGroup must end only the sleep in its own session, while All must also end the sleep
  // that shares the root's group.
  for (const Case c : {Case{Reach::OutsideGroup, false}, Case{Reach::All, true}}) {
    testing_support::TempDir dir;
    const fs::path in_group = dir.path() / "in_group", own = dir.path() / "own";
    // The script records each background pid ($!) in a file and then execs sleep. The root pid
    // therefore stays a live sleep and remains the parent of both children.
    Spawned root({"/bin/sh", "-c",
                  "sleep 600 & echo $! > '" + in_group.string() +
                      "'; setsid sleep 600 & echo $! > '" + own.string() + "'; exec sleep 600"});
    ASSERT_GT(root.pid(), 0);
    const pid_t grouped = testing_support::read_pid(in_group);
    const pid_t escaped = testing_support::read_pid(own);
    ASSERT_GT(grouped, 0);
    ASSERT_GT(escaped, 0);

    platform::reaper::freeze_and_kill_below(root.pid(), c.reach);
    EXPECT_TRUE(testing_support::gone_soon(escaped));
    if (c.in_group_ends)
      EXPECT_TRUE(testing_support::gone_soon(grouped));
    else
      EXPECT_TRUE(running(grouped));
    // In both cases the root itself is never frozen or killed.
    EXPECT_TRUE(running(root.pid()));
    // Spawned only kills the root, so whichever child the case left alive is killed here.
    for (pid_t pid : {grouped, escaped})
      if (testing_support::alive(pid)) ::kill(pid, SIGKILL);
  }
}

TEST(ProcessTree, SignalBelowReachesTheTreeButNotTheRoot) {
  testing_support::TempDir dir;
  const fs::path file = dir.path() / "pid";
  // Same pattern as above, with one background sleep in the root's group.
  Spawned root({"/bin/sh", "-c", "sleep 600 & echo $! > '" + file.string() + "'; exec sleep 600"});
  ASSERT_GT(root.pid(), 0);
  const pid_t sleeper = testing_support::read_pid(file);
  ASSERT_GT(sleeper, 0);

  // SIGTERM ends sleep by default, so the child going away shows that it was reached.
  platform::reaper::signal_below(root.pid(), SIGTERM, Reach::All);
  EXPECT_TRUE(testing_support::gone_soon(sleeper));
  EXPECT_TRUE(running(root.pid()));
}

}  // namespace
