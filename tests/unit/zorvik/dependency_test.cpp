/*
 * Tests two functions. scan_dependencies collects module names from the import lines of every code
 * string in a project document. install_missing_packages skips standard-library names, asks the
 * given interpreter in one probe which top-level modules it can import, and sends the rest to "pip
 * show" and then, if needed, "pip install". A fake interpreter written as a shell script appends
 * each run's arguments, one bracketed field per argument, to calls.txt or probes.txt. The tests
 * can therefore check which children started, in what order, and where argument boundaries fell.
 * Environment variables send pip to a local wheel directory with no index, so real pip runs stay
 * offline.
 */
#include "zorvik/dependency.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/python_env.hpp"
#include "support/stream_capture.hpp"

namespace {

using namespace python_env;
using nlohmann::json;
using testing_support::StreamCapture;
using zorvik::DependencySet;

// Each code string becomes a node of one script. All nodes share the id "n", because the scan
// reads only their code.
json project_with_codes(const std::vector<std::string>& codes) {
  json nodes = json::array();
  for (const auto& code : codes)
    nodes.push_back({{"id", "n"}, {"node_type", "Code"}, {"data", {{"code", code}}}});
  return {{"scripts", {{{"id", "s"}, {"nodes", nodes}, {"edges", json::array()}}}}};
}

// After its ends are trimmed, a line counts only when "import" or "from" is followed by an ASCII
// space. "import" splits the rest at commas and keeps the first word of each non-empty item.
// "from" keeps the next word. For example, "import  a  b , c as d," gives the items "a  b", "c as
// d" and an empty one, which yield "a" and "c". The lines are not parsed as Python, so a name
// inside a triple-quoted string still counts.
TEST(ScanDependencies, ImportLinesGiveTheirNamesAsWritten) {
  struct Case {
    std::string code;
    DependencySet names;
  };
  const std::vector<Case> cases = {
      {"import numpy as np, pandas", {"numpy", "pandas"}},
      {"    from scipy.signal import butter", {"scipy.signal"}},
      {"import os, sys, json", {"os", "sys", "json"}},
      {"import os.path", {"os.path"}},
      {"from concurrent.futures import ThreadPoolExecutor", {"concurrent.futures"}},
      {"import\nimportlib.reload(m)\n# import x\nx = 1 # import y", {}},
      {"from . import x", {"."}},
      {"import a,,b", {"a", "b"}},
      {"import  a  b , c as d,", {"a", "c"}},
      {"import\tx\nfrom\ty import z", {}},
      {"from\nfrom \nfrom   \n", {}},
      {"import Numpy\nfrom PIL import Image", {"Numpy", "PIL"}},
      {"import a\r\n\timport b\r\nimport c", {"a", "b", "c"}},
      {"import c\rimport d", {"c"}},  // a lone carriage return is white space inside the line
      {"s = '''\nimport fake\n'''", {"fake"}},
      {"import x\nimport x\nfrom x import y", {"x"}},
      // Unicode white space: trimmed at the ends, and it ends a word.
      {"\u3000import z\u2003zz, \u00a0w\u0085", {"z", "w"}},
      {"import\u00a0v", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvik::scan_dependencies(project_with_codes({c.code})), c.names) << c.code;
  }
}

// Only strings at scripts[*].nodes[*].data.code are read, whatever the node_type, so "beta" comes
// from a Data node. Nodes given as an object, a string node, data given as a string, code outside
// data and a numeric code are skipped. A bad "edges" member does not stop the scan of its script.
// A name found twice, "alpha", appears once in the set.
TEST(ScanDependencies, WalksEveryCodeStringAndSkipsOtherShapes) {
  const json document = json::parse(R"({"scripts": [
    {"nodes": [
      {"node_type": "Code", "data": {"code": "import alpha"}},
      {"node_type": "Data", "data": {"code": "import beta", "value": 1}},
      {"node_type": "Code", "data": {"code": 5}},
      {"node_type": "Code", "data": "import gamma"},
      {"node_type": "Code", "code": "import delta"},
      "import epsilon",
      {"node_type": "Code", "data": {"code": "import alpha, zeta"}}]},
    {"nodes": [{"data": {"code": "import eta"}}]},
    {"nodes": [{"data": {"code": "import theta"}}], "edges": 1},
    {"nodes": {"a": {"data": {"code": "import iota"}}}},
    "not a script",
    {"edges": []}]})");
  EXPECT_EQ(zorvik::scan_dependencies(document),
            (DependencySet{"alpha", "beta", "zeta", "eta", "theta"}));

  // Documents without a "scripts" array, or with containers of the wrong kind or a differently
  // cased key, give an empty set.
  for (const json& empty : {json(nullptr), json::array(), json{{"scripts", {{"nodes", 1}}}},
                            json{{"scripts", json::object()}}, json{{"Scripts", json::array()}}})
    EXPECT_TRUE(zorvik::scan_dependencies(empty).empty()) << empty.dump();
}

// The engine's lines from standard output and from standard error, each kept in the order they
// were written.
struct Logged {
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// The engine's own lines; pip's output on the same streams is left out.
Logged install_captured(const std::string& python, const DependencySet& names) {
  StreamCapture out(STDOUT_FILENO);
  StreamCapture err(STDERR_FILENO);
  zorvik::install_missing_packages(python, names);
  auto keep = [](const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : lines_of(text))
      if (line.rfind("[ZorvikEngine]", 0) == 0) lines.push_back(line);
    return lines;
  };
  Logged logged;
  logged.out = keep(out.take());
  logged.err = keep(err.take());
  return logged;
}

// Each test gets a fresh temporary directory. SetUp needs a real interpreter for the tests that
// build wheels and virtual environments. It points HOME and pip's settings at the temporary
// directory so that pip looks only in the wheels directory, with no index, cache or version check.
class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(real_python().empty());
    envs_.push_back(std::make_unique<ScopedEnv>("HOME", (temp_.path() / "home").string()));
    envs_.push_back(std::make_unique<ScopedEnv>("PIP_NO_INDEX", "1"));
    envs_.push_back(
        std::make_unique<ScopedEnv>("PIP_FIND_LINKS", (temp_.path() / "wheels").string()));
    envs_.push_back(std::make_unique<ScopedEnv>("PIP_DISABLE_PIP_VERSION_CHECK", "1"));
    envs_.push_back(std::make_unique<ScopedEnv>("PIP_NO_CACHE_DIR", "1"));
    fs::create_directories(temp_.path() / "wheels");
  }

  // A stand-in interpreter that records its arguments and answers "show" as told. Asked with
  // "-c", it records the arguments after the code in probes() and answers as the probe says;
  // by default it fails, which leaves every name to pip.
  std::string fake_python(const std::string& show, const std::string& probe = "exit 1") {
    // The script writes its log line before anything else. Without "-c" it runs the show text only
    // when the third argument is "show", as in "-m pip show NAME", and then exits 0. Every "pip
    // install" therefore succeeds, and "printf '[%s]'" shows each argument as one bracketed field.
    const fs::path script = temp_.path() / "fake" / "python3";
    write_text(script,
               "#!/bin/sh\nif [ \"$1\" = -c ]; then shift 2; printf '[%s]' \"$@\" >> '" +
                   probes().string() + "'; echo >> '" + probes().string() + "'; " + probe +
                   "; exit; fi\nprintf '[%s]' \"$@\" >> '" + calls().string() + "'\necho >> '" +
                   calls().string() + "'\nif [ \"$3\" = show ]; then " + show + "; fi\nexit 0\n",
               true);
    return script.string();
  }
  // These files exist only once the script has run, so their absence proves that no child process
  // started.
  fs::path calls() const { return temp_.path() / "calls.txt"; }
  fs::path probes() const { return temp_.path() / "probes.txt"; }

  testing_support::TempDir temp_;
  std::vector<std::unique_ptr<ScopedEnv>> envs_;
};

// Standard-library names are logged in sorted order, and neither log file appears, so no probe or
// pip process ran. An empty set logs nothing at all.
TEST_F(InstallTest, StandardLibraryNamesAreSkippedWithoutAnyChild) {
  const std::string python = fake_python("exit 0");
  auto logged = install_captured(python, {"os", "sys", "json", "concurrent"});
  EXPECT_EQ(logged.out,
            (std::vector<std::string>{"[ZorvikEngine] Skipping stdlib package: concurrent",
                                      "[ZorvikEngine] Skipping stdlib package: json",
                                      "[ZorvikEngine] Skipping stdlib package: os",
                                      "[ZorvikEngine] Skipping stdlib package: sys"}));
  EXPECT_TRUE(logged.err.empty());
  EXPECT_FALSE(fs::exists(calls()));
  EXPECT_FALSE(fs::exists(probes()));

  logged = install_captured(python, {});
  EXPECT_TRUE(logged.out.empty());
  EXPECT_TRUE(logged.err.empty());
  EXPECT_FALSE(fs::exists(calls()));
  EXPECT_FALSE(fs::exists(probes()));
}

// pip show decides: output together with exit status 0 means the package is installed. Empty
// output or a failing status leads to install. The default probe fails, so each name reaches pip,
// and the dotted name stays one bracketed field.
TEST_F(InstallTest, ShowDecidesAndANameIsAlwaysOneArgument) {
  struct Case {
    const char* show;
    bool installs;
  };
  for (const Case& c : {Case{"echo Name: x; exit 0", false}, Case{"exit 0", true},
                        Case{"echo Name: x; exit 1", true}}) {
    SCOPED_TRACE(c.show);
    fs::remove(calls());
    const std::string name = "kelvo_pkg.sub";
    auto logged = install_captured(fake_python(c.show), {name});
    std::vector<std::string> expected_calls = {"[-m][pip][show][" + name + "]"};
    if (c.installs) {
      expected_calls.push_back("[-m][pip][install][" + name + "]");
      EXPECT_EQ(logged.out,
                (std::vector<std::string>{"[ZorvikEngine] Installing missing package: " + name,
                                          "[ZorvikEngine] Successfully installed: " + name}));
    } else {
      EXPECT_EQ(logged.out,
                std::vector<std::string>{"[ZorvikEngine] Package already installed: " + name});
    }
    EXPECT_EQ(lines_of(read_text(calls())), expected_calls);
    EXPECT_TRUE(logged.err.empty());
  }
}

// The probe here would call every name importable, yet neither log file appears. Each of these
// names, none of them a dotted chain of identifiers, is refused before any child starts. It is
// logged as being installed on standard output and as failed on standard error.
TEST_F(InstallTest, ANameThatCannotBeImportedNeverReachesPip) {
  // pip would take these as a shell-free but still harmful option, path or requirement file.
  for (const std::string name :
       {"odd name;$(touch pwned)", ".", "..x", "-rreqs.txt", "a/b", "x.", "1abc", "a..b"}) {
    SCOPED_TRACE(name);
    fs::remove(calls());
    fs::remove(probes());
    auto logged = install_captured(fake_python("exit 0", "for m; do echo 1; done"), {name});
    EXPECT_FALSE(fs::exists(calls()));
    EXPECT_FALSE(fs::exists(probes()));
    EXPECT_EQ(logged.out,
              std::vector<std::string>{"[ZorvikEngine] Installing missing package: " + name});
    EXPECT_EQ(logged.err, std::vector<std::string>{"[ZorvikEngine] Failed to install: " + name});
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  }
}

// The interpreter path does not exist, so neither the probe nor pip can start, and each name is
// logged as failed. "os.path" is not skipped, because the standard-library check compares the
// whole name, as the skip of "concurrent" alone shows elsewhere.
TEST_F(InstallTest, InterpreterThatCannotStartFailsEachName) {
  auto logged = install_captured((temp_.path() / "no" / "python3").string(), {"numpy", "os.path"});
  EXPECT_EQ(logged.out,
            (std::vector<std::string>{"[ZorvikEngine] Installing missing package: numpy",
                                      "[ZorvikEngine] Installing missing package: os.path"}));
  EXPECT_EQ(logged.err, (std::vector<std::string>{"[ZorvikEngine] Failed to install: numpy",
                                                  "[ZorvikEngine] Failed to install: os.path"}));
}

// This test uses a real virtual environment and a wheel built into the local wheel directory.
// "pip" is found already installed, "kelvotiny" installs from the wheel, and the unknown name
// fails because no index is allowed. Lines follow the sorted names, where "_" sorts before "t".
TEST_F(InstallTest, RealPipFindsInstallsAndFailsInAVirtualEnvironment) {
  const std::string venv = make_venv(temp_.path() / "venv");
  auto built = run_ok(real_python(), {KELVO_FIXTURES_DIR "/python/make_wheel.py",
                                      (temp_.path() / "wheels").string(), "kelvotiny", "1.0"});
  ASSERT_TRUE(platform::exited_with(built.status, 0)) << built.err;

  auto logged = install_captured(venv, {"pip", "kelvotiny", "kelvo_no_such_package", "os"});
  EXPECT_EQ(logged.out, (std::vector<std::string>{
                            "[ZorvikEngine] Installing missing package: kelvo_no_such_package",
                            "[ZorvikEngine] Installing missing package: kelvotiny",
                            "[ZorvikEngine] Successfully installed: kelvotiny",
                            "[ZorvikEngine] Skipping stdlib package: os",
                            "[ZorvikEngine] Package already installed: pip"}));
  EXPECT_EQ(logged.err,
            std::vector<std::string>{"[ZorvikEngine] Failed to install: kelvo_no_such_package"});

  // Installed into the environment, not into the machine's Python.
  EXPECT_EQ(run_ok(venv, {"-c", "import kelvotiny; print(kelvotiny.VALUE)"}).out, "42\n");
  EXPECT_FALSE(platform::exited_with(run_ok(real_python(), {"-c", "import kelvotiny"}).status, 0));

  // A second run finds the package, so it logs "already installed" and starts no install.
  logged = install_captured(venv, {"kelvotiny"});
  EXPECT_EQ(logged.out,
            std::vector<std::string>{"[ZorvikEngine] Package already installed: kelvotiny"});
}

// The probe runs once, with the sorted, deduplicated top-level module of each non-stdlib name, so
// "os.path" contributes "os" and "json" is left out. Its answers are used only when it exits 0 and
// prints exactly one "0" or "1" line per module, in the same order. Otherwise every name goes
// through pip show and install.
TEST_F(InstallTest, OneProbeDecidesWhatPipIsAskedAboutUnlessItsAnswerIsUnusable) {
  const std::string odd = "kelvo_\u00e9t\u00e9";  // a name beyond ASCII is still one
  const DependencySet names = {"json", "numpy", "os.path", "serialx", odd};
  struct Case {
    const char* probe;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"for m; do case $m in os|serialx) echo 1;; *) echo 0;; esac; done", true},
      {"exit 1", false},
      {"for m; do echo 1; done; exit 2", false},
      {"echo 1; echo 1", false},                     // fewer answers than names
      {"for m; do echo 0; done; echo 0", false},     // more
      {"for m; do echo yes; done", false},           // not an answer
      {"for m; do printf 1; done", false},           // no line ends
      {"for m; do echo 1; done; kill -9 $$", false}  // killed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    fs::remove(calls());
    fs::remove(probes());
    auto logged = install_captured(fake_python("exit 0", c.probe), names);

    // One process, each top-level module once and as an argument of its own.
    EXPECT_EQ(lines_of(read_text(probes())),
              std::vector<std::string>{"[" + odd + "][numpy][os][serialx]"});
    // With usable answers, only the modules that answered "0" reach pip. Otherwise all four
    // non-stdlib names do, in sorted order.
    std::vector<std::string> pipped = {odd, "numpy"};
    if (!c.usable) pipped = {odd, "numpy", "os.path", "serialx"};
    std::vector<std::string> expected_calls, expected_out;
    expected_out.push_back("[ZorvikEngine] Skipping stdlib package: json");
    for (const auto& name : pipped) {
      expected_calls.push_back("[-m][pip][show][" + name + "]");
      expected_calls.push_back("[-m][pip][install][" + name + "]");
      expected_out.push_back("[ZorvikEngine] Installing missing package: " + name);
      expected_out.push_back("[ZorvikEngine] Successfully installed: " + name);
    }
    // Names the probe found are reported after the pip work, without any pip call of their own.
    if (c.usable) {
      expected_out.push_back("[ZorvikEngine] Package already installed: os.path");
      expected_out.push_back("[ZorvikEngine] Package already installed: serialx");
    }
    EXPECT_EQ(lines_of(read_text(calls())), expected_calls);
    EXPECT_EQ(logged.out, expected_out);
    EXPECT_TRUE(logged.err.empty());
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  }
}

// This test runs against a real virtual environment behind a recording wrapper. serialx can be
// imported even though pip knows no distribution by that name, so only the probe can find it. A
// module importable only from the current working directory must count as missing, so the probe
// does not search the program's working directory.
TEST_F(InstallTest, AModuleTheInterpreterFindsIsNeverHandedToPip) {
  const std::string venv = make_venv(temp_.path() / "venv");
  // serialx comes from a distribution of another name, as serial comes from pyserial.
  auto built = run_ok(real_python(),
                      {KELVO_FIXTURES_DIR "/python/make_wheel.py",
                       (temp_.path() / "wheels").string(), "kelvo_pyserialx", "1.0", "serialx"});
  ASSERT_TRUE(platform::exited_with(built.status, 0)) << built.err;
  auto installed = run_ok(venv, {"-m", "pip", "install", "kelvo_pyserialx"});
  ASSERT_TRUE(platform::exited_with(installed.status, 0)) << installed.err;
  // pip show has nothing for serialx, so without the probe this name would have gone to pip
  // install.
  EXPECT_TRUE(run_ok(venv, {"-m", "pip", "show", "serialx"}).out.empty());

  // A module in the program's own working directory is not one a node could import.
  write_text(temp_.path() / "cwd" / "kelvo_cwd_only.py", "VALUE = 1\n");
  ScopedCwd cwd(temp_.path() / "cwd");

  // The environment's interpreter behind a script that records how it is asked.
  const fs::path recording = temp_.path() / "recording" / "python3";
  // The wrapper logs "[probe]" and the module names for a "-c" run, or the plain arguments
  // otherwise. It then execs the environment's interpreter with the arguments unchanged.
  write_text(recording,
             "#!/bin/sh\n( if [ \"$1\" = -c ]; then printf '[probe]'; shift 2; fi; printf '[%s]' "
             "\"$@\"; echo ) >> '" +
                 calls().string() + "'\nexec '" + venv + "' \"$@\"\n",
             true);

  auto logged = install_captured(
      recording.string(), {"serialx", "os.path", "kelvo_cwd_only", "kelvo_no_such_package", "os"});
  EXPECT_EQ(logged.out, (std::vector<std::string>{
                            "[ZorvikEngine] Installing missing package: kelvo_cwd_only",
                            "[ZorvikEngine] Installing missing package: kelvo_no_such_package",
                            "[ZorvikEngine] Skipping stdlib package: os",
                            "[ZorvikEngine] Package already installed: os.path",
                            "[ZorvikEngine] Package already installed: serialx"}));
  EXPECT_EQ(logged.err,
            (std::vector<std::string>{"[ZorvikEngine] Failed to install: kelvo_cwd_only",
                                      "[ZorvikEngine] Failed to install: kelvo_no_such_package"}));
  // One probe comes before all pip calls. os.path and serialx, which the probe found, never reach
  // pip, and each missing name gets show and then install.
  EXPECT_EQ(
      lines_of(read_text(calls())),
      (std::vector<std::string>{
          "[probe][kelvo_cwd_only][kelvo_no_such_package][os][serialx]",
          "[-m][pip][show][kelvo_cwd_only]", "[-m][pip][install][kelvo_cwd_only]",
          "[-m][pip][show][kelvo_no_such_package]", "[-m][pip][install][kelvo_no_such_package]"}));
}

}  // namespace
