/*
 * Tests zorvik::resolve_python, which returns a private interpreter under HOME's
 * .zorvik_miniforge, installs it by running a Miniforge installer when it is missing, and
 * otherwise falls back to a python3 on PATH that it probes by running it. The installer is looked
 * for in ZORVIK_MINIFORGE_INSTALLER, then at a default path, then beside the running executable,
 * and each candidate is logged to stderr. The fixture builds a temporary HOME, fake python3
 * scripts that exit 0 or 1, and a PATH that points at one of them. Environment overrides stay
 * alive in ScopedEnv objects until the fixture ends. resolve_captured collects the exact output
 * lines, and installer() writes scripts that log their arguments so tests can count runs.
 */
#include "zorvik/python_provisioning.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <barrier>
#include <iostream>
#include <memory>
#include <thread>

#include "support/python_env.hpp"
#include "support/stream_capture.hpp"

namespace {

using namespace python_env;
using testing_support::StreamCapture;

// Both installer candidates end in this tail, so the expected log lines are built from it.
const std::string kInstallerTail = "/python/linux/Miniforge3-25.3.0-3-Linux-x86_64.sh";

std::string default_installer() {
  // Two directory levels above the fixtures directory. Tests only compare this string with the
  // engine's "default path" log line.
  return fs::path(KELVO_FIXTURES_DIR).parent_path().parent_path().string() + kInstallerTail;
}

std::string beside_executable_installer() {
  // /proc/self/exe names the running binary. A copied executable therefore gets its own beside
  // path, which InstallerBesideTheExecutableIsFoundLast relies on.
  return fs::read_symlink("/proc/self/exe").parent_path().string() + kInstallerTail;
}

std::string platform_text() {
  struct utsname names;
  // machine holds the hardware name. On x86_64 the expected FATAL line ends "OS=linux,
  // ARCH=x86_64".
  uname(&names);
  return std::string("OS=linux, ARCH=") + names.machine;
}

const std::string kFallback = "[ZorvikEngine] Falling back to system python3";
const std::string kNoPython =
    "[ZorvikEngine][FATAL] No usable Python interpreter found. Please install Python 3 or ensure "
    "the Miniforge installer is present.";

// The chosen interpreter, every stdout line, and only those stderr lines that carry the engine's
// prefix.
struct Outcome {
  std::optional<std::string> result;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

Outcome resolve_captured() {
  // Both captures start before the call, so every line the engine writes goes into them rather
  // than to the terminal.
  StreamCapture out(STDOUT_FILENO);
  StreamCapture err(STDERR_FILENO);
  auto result = zorvik::resolve_python();
  Outcome outcome{result, lines_of(out.take()), {}};
  // Only the engine's own lines; children such as bash may add theirs.
  for (auto& line : lines_of(err.take()))
    if (line.rfind("[ZorvikEngine]", 0) == 0) outcome.err.push_back(line);
  return outcome;
}

// Chooses the PATH directory for the fallback: ok has a python3 that exits 0, bad has one that
// exits 1, none has no python3 at all.
enum class Probe { Succeeds, Fails, Absent };

// A temporary HOME, no installer variable, and a search path whose python3 is the test's own.
class ProvisioningTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(real_python().empty());  // found before the search path changes
    home_ = root_.path() / "home";
    fs::create_directories(home_);
    write_text(root_.path() / "ok" / "python3", "#!/bin/sh\nexit 0\n", true);
    write_text(root_.path() / "bad" / "python3", "#!/bin/sh\nexit 1\n", true);
    fs::create_directories(root_.path() / "none");
    // Keeps bash findable for Probe::Absent, whose PATH is this directory alone.
    fs::create_symlink("/bin/bash", root_.path() / "none" / "bash");
    set("HOME", home_.string());
    set("ZORVIK_MINIFORGE_INSTALLER", std::nullopt);
    // By default the probe succeeds, so a failed install ends in "python3".
    use_probe(Probe::Succeeds);
  }

  void set(const std::string& name, std::optional<std::string> value) {
    // A later set of the same name adds another object instead of replacing the first. Every
    // override lasts until the fixture is destroyed.
    envs_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }

  // The fallback python3 on the search path; "bash" stays findable except where a test says.
  void use_probe(Probe probe, bool with_bash = true) {
    const char* dir = probe == Probe::Succeeds ? "ok" : probe == Probe::Fails ? "bad" : "none";
    std::string path = (root_.path() / dir).string();
    // Without the system directories, PATH holds only ok or bad. bash can then not be found, which
    // the "cannot be started" case needs.
    if (with_bash && probe != Probe::Absent) path += ":/usr/bin:/bin";
    set("PATH", path);
  }

  // An installer that records its arguments, then runs the body.
  std::string installer(const std::string& body) {
    const fs::path script = root_.path() / "installer.sh";
    // The script resets its own PATH, so its commands work under any test PATH. printf wraps each
    // argument in brackets and echo ends the line, so each run appends one line such as
    // "[-b][-p][/tmp/h/.zorvik_miniforge]".
    write_text(script, "PATH=/usr/bin:/bin\nprintf '[%s]' \"$@\" >> '" + args_log().string() +
                           "'\necho >> '" + args_log().string() + "'\n" + body + "\n");
    return script.string();
  }

  fs::path args_log() const { return root_.path() / "installer_args.txt"; }
  // One entry per installer run, in order.
  std::vector<std::string> installer_runs() const { return lines_of(read_text(args_log())); }
  std::string interpreter() const { return (home_ / ".zorvik_miniforge/bin/python3").string(); }

  testing_support::TempDir root_;
  fs::path home_;
  std::vector<std::unique_ptr<ScopedEnv>> envs_;
};

TEST_F(ProvisioningTest, PresentInterpreterIsReturnedWithoutAWord) {
  link_private_python(home_, real_python());
  // Both forms must give exactly interpreter(), so a trailing slash must not change the returned
  // path.
  for (const std::string& home : {home_.string(), home_.string() + "/"}) {
    set("HOME", home);
    auto outcome = resolve_captured();
    EXPECT_EQ(outcome.result, interpreter());
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_TRUE(outcome.err.empty());
  }
}

TEST_F(ProvisioningTest, HomeUnsetOrNotUnicodeMeansTheCurrentDirectory) {
  link_private_python(root_.path(), real_python());
  // The private interpreter was linked under root_, which becomes the working directory that "."
  // stands for.
  ScopedCwd cwd(root_.path());
  for (std::optional<std::string> home :
       {std::optional<std::string>(), std::optional<std::string>("/x\xff\xfe")}) {
    set("HOME", home);
    auto outcome = resolve_captured();
    // An unset HOME and one that is not valid UTF-8 both lead to the relative path.
    EXPECT_EQ(outcome.result, "./.zorvik_miniforge/bin/python3");
    EXPECT_TRUE(outcome.err.empty());
  }
}

TEST_F(ProvisioningTest, InstallerLaysOutThePrivateInterpreter) {
  // Like Miniforge, the installer fills the directory given after -p with a Python of its own.
  const std::string script = installer("exec '" + real_python() + "' -m venv --without-pip \"$3\"");
  set("ZORVIK_MINIFORGE_INSTALLER", script);

  auto outcome = resolve_captured();
  EXPECT_EQ(outcome.result, interpreter());
  EXPECT_TRUE(outcome.out.empty());
  EXPECT_EQ(outcome.err,
            std::vector<std::string>{"[ZorvikEngine][DEBUG] Checking ZORVIK_MINIFORGE_INSTALLER: " +
                                     script});
  EXPECT_EQ(installer_runs(),
            std::vector<std::string>{"[-b][-p][" + home_.string() + "/.zorvik_miniforge]"});
  // sys.prefix shows that the returned file is the installed environment and not just the real
  // Python.
  auto prefix = run_ok(interpreter(), {"-c", "import sys; print(sys.prefix)"});
  EXPECT_EQ(prefix.out, home_.string() + "/.zorvik_miniforge\n");

  // Installed once: later calls only look at the file.
  outcome = resolve_captured();
  EXPECT_EQ(outcome.result, interpreter());
  EXPECT_TRUE(outcome.err.empty());
  // The second call finds the file and never starts the installer.
  EXPECT_EQ(installer_runs().size(), 1u);
}

TEST_F(ProvisioningTest, InstallWithHomeUnsetGoesUnderTheCurrentDirectory) {
  set("ZORVIK_MINIFORGE_INSTALLER",
      installer("mkdir -p \"$3/bin\" && ln -s '" + real_python() + "' \"$3/bin/python3\""));
  set("HOME", std::nullopt);
  ScopedCwd cwd(root_.path());
  auto outcome = resolve_captured();
  EXPECT_EQ(outcome.result, "./.zorvik_miniforge/bin/python3");
  // The relative prefix is what the installer receives as its third argument.
  EXPECT_EQ(installer_runs(), std::vector<std::string>{"[-b][-p][./.zorvik_miniforge]"});
}

TEST_F(ProvisioningTest, InstallerThatLeavesNoInterpreterFallsBackSilently) {
  // A directory where the interpreter should be is no interpreter; the installer runs and exits 0.
  fs::create_directories(interpreter());
  const std::string script = installer("exit 0");
  set("ZORVIK_MINIFORGE_INSTALLER", script);
  auto outcome = resolve_captured();
  EXPECT_EQ(outcome.result, "python3");
  EXPECT_EQ(outcome.err,
            std::vector<std::string>{"[ZorvikEngine][DEBUG] Checking ZORVIK_MINIFORGE_INSTALLER: " +
                                     script});
  // The fallback notice goes to stdout, while the engine's other lines go to stderr.
  EXPECT_EQ(outcome.out, std::vector<std::string>{kFallback});
  EXPECT_EQ(installer_runs().size(), 1u);
}

TEST_F(ProvisioningTest, FailedInstallIsLoggedBeforeTheProbe) {
  struct Case {
    const char* name;
    std::string installer;  // "dir" or "fifo": no file at all
    bool bash_on_path;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"exits 1", "exit 1", true, "Miniforge installer failed on Linux"},
      {"is a directory", "dir", true, "Is a directory"},
      {"is a FIFO", "fifo", true, "not a regular file"},
      {"cannot be started", "exit 0", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dir and fifo cases keep this path. The script cases replace it with installer.sh, which
    // each of them rewrites.
    std::string path = root_.path() / ("installer_" + c.installer);
    if (c.installer == "dir")
      fs::create_directories(path);
    else if (c.installer == "fifo")
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
      path = installer(c.installer);
    set("ZORVIK_MINIFORGE_INSTALLER", path);
    // Only the last case drops the system directories, so the script cannot be started even though
    // the fallback probe still works.
    use_probe(Probe::Succeeds, c.bash_on_path);
    auto outcome = resolve_captured();
    EXPECT_EQ(outcome.result, "python3");
    // The failure reason follows the candidate line on stderr and comes before the fallback notice
    // on stdout.
    EXPECT_EQ(outcome.err, (std::vector<std::string>{
                               "[ZorvikEngine][DEBUG] Checking ZORVIK_MINIFORGE_INSTALLER: " + path,
                               "[ZorvikEngine] Miniforge install failed: " + c.failure}));
    EXPECT_EQ(outcome.out, std::vector<std::string>{kFallback});
  }
}

TEST_F(ProvisioningTest, NoInstallerAnywhereLogsEveryCandidateThenProbes) {
  // Expected order: the default path, then the path beside the executable, then the FATAL platform
  // line and the install failure.
  const std::vector<std::string> not_found = {
      "[ZorvikEngine][DEBUG] Checking default path: " + default_installer(),
      "[ZorvikEngine][DEBUG] Checking executable-relative path: " + beside_executable_installer(),
      "[ZorvikEngine][FATAL] Miniforge installer not found for platform: " + platform_text(),
      "[ZorvikEngine] Miniforge install failed: Miniforge installer not found. Please ensure it is "
      "packaged with the application or set ZORVIK_MINIFORGE_INSTALLER."};
  const std::string missing = (root_.path() / "no-such-installer.sh").string();
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    Probe probe;
  };
  for (const Case& c : {Case{"variable names nothing, probe works", missing, Probe::Succeeds},
                        Case{"variable unset, probe exits 1", std::nullopt, Probe::Fails},
                        Case{"variable not Unicode, no python3", "\xff", Probe::Absent}}) {
    SCOPED_TRACE(c.name);
    set("ZORVIK_MINIFORGE_INSTALLER", c.variable);
    use_probe(c.probe);
    auto outcome = resolve_captured();
    std::vector<std::string> err = not_found;
    // A variable that names a missing file is still logged as a candidate. An unset variable, or
    // one that is not Unicode, gets no line.
    if (c.variable == missing)
      err.insert(err.begin(),
                 "[ZorvikEngine][DEBUG] Checking ZORVIK_MINIFORGE_INSTALLER: " + missing);
    if (c.probe == Probe::Succeeds) {
      EXPECT_EQ(outcome.result, "python3");
      EXPECT_EQ(outcome.out, std::vector<std::string>{kFallback});
    } else {
      // With no working python3 the result is empty, nothing reaches stdout, and a final FATAL
      // line is added.
      EXPECT_EQ(outcome.result, std::nullopt);
      EXPECT_TRUE(outcome.out.empty());
      err.push_back(kNoPython);
    }
    EXPECT_EQ(outcome.err, err);
  }
}

TEST_F(ProvisioningTest, CallersThatMeetAMissingInterpreterRunOneInstaller) {
  set("ZORVIK_MINIFORGE_INSTALLER",
      installer("sleep 0.5; mkdir \"$3\" && mkdir \"$3/bin\" && ln -s '" + real_python() +
                "' \"$3/bin/python3\""));
  constexpr int kCallers = 4;
  std::vector<std::optional<std::string>> results(kCallers);
  // All four threads call resolve_python at the same moment, so each of them sees the interpreter
  // missing.
  std::barrier start(kCallers);
  std::vector<std::thread> threads;
  // File descriptors are shared by the process, so one capture collects stderr from every thread.
  StreamCapture captured(STDERR_FILENO);
  for (int i = 0; i < kCallers; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = zorvik::resolve_python();
    });
  for (auto& t : threads) t.join();
  const std::string err = captured.take();
  for (const auto& r : results) EXPECT_EQ(r, interpreter());
  EXPECT_EQ(installer_runs().size(), 1u);
  // The captured text is printed if this check fails.
  EXPECT_EQ(err.find("install failed"), std::string::npos) << err;
}

// Run only as a child of the test below, from a copy of this executable.
TEST(BesideExecutable, DISABLED_ResolveInThisProcess) {
  // The parent searches the child's stdout for this "result=" line.
  std::cout << "result=" << zorvik::resolve_python().value_or("<none>") << "\n";
}

TEST_F(ProvisioningTest, InstallerBesideTheExecutableIsFoundLast) {
  // A copy of this test program in a directory of its own, with the installer beside it.
  const fs::path bin = root_.path() / "bin";
  fs::create_directories(bin);
  // Running from bin makes bin plus kInstallerTail the beside-executable candidate for the child.
  fs::copy_file("/proc/self/exe", bin / "zorvik_tests");
  fs::permissions(bin / "zorvik_tests", fs::perms::owner_all);
  // A program starts children only under the reaper beside it.
  fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / platform::kReaperName,
                bin / platform::kReaperName);
  const std::string beside = bin.string() + kInstallerTail;
  // Same logging as installer(), followed by a link to the real Python under the prefix.
  write_text(beside, "PATH=/usr/bin:/bin\nprintf '[%s]' \"$@\" >> '" + args_log().string() +
                         "'\necho >> '" + args_log().string() +
                         "'\nmkdir -p \"$3/bin\" && ln -s '" + real_python() +
                         "' \"$3/bin/python3\"\n");

  auto child = run_ok((bin / "zorvik_tests").string(),
                      {"--gtest_filter=BesideExecutable.DISABLED_ResolveInThisProcess",
                       "--gtest_also_run_disabled_tests"});
  EXPECT_NE(child.out.find("result=" + interpreter() + "\n"), std::string::npos) << child.out;
  // The variable is unset and the default path has no file, so stderr holds just the two candidate
  // lines and no failure.
  EXPECT_EQ(lines_of(child.err),
            (std::vector<std::string>{
                "[ZorvikEngine][DEBUG] Checking default path: " + default_installer(),
                "[ZorvikEngine][DEBUG] Checking executable-relative path: " + beside}));
  EXPECT_EQ(installer_runs(),
            std::vector<std::string>{"[-b][-p][" + home_.string() + "/.zorvik_miniforge]"});
}

// Symlinks are followed. Only a target that is a regular file counts, so directories, dangling
// links, missing paths, a path under a file, and the character device /dev/null all give false.
TEST(IsExistingFile, OnlyRegularFilesCountLinksFollowed) {
  const testing_support::TempDir temp;
  const fs::path file = temp.path() / "file";
  write_text(file, "x");
  fs::create_directories(temp.path() / "dir");
  fs::create_symlink(file, temp.path() / "to_file");
  fs::create_symlink(temp.path() / "dir", temp.path() / "to_dir");
  fs::create_symlink(temp.path() / "gone", temp.path() / "dangling");
  struct Case {
    fs::path path;
    bool expected;
  };
  for (const Case& c : {Case{file, true}, Case{temp.path() / "to_file", true},
                        Case{temp.path() / "dir", false}, Case{temp.path() / "to_dir", false},
                        Case{temp.path() / "dangling", false}, Case{temp.path() / "missing", false},
                        Case{file / "under_a_file", false}, Case{"/dev/null", false}}) {
    EXPECT_EQ(zorvik::is_existing_file(c.path), c.expected) << c.path;
  }
}

}  // namespace
