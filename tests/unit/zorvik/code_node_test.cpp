/*
 * Tests execute_code_node, which runs a node's Python main in a child interpreter. Inside a work
 * directory under TMPDIR it writes the node's module, an args_<id>.json file and a wrapper; runs
 * the wrapper; and reads out_<id>.json back into the result and the context under the node id. The
 * fixture points HOME at a temporary home holding the real interpreter as the private one, and
 * TMPDIR at a directory of its own that must be empty after each run. The stop tests additionally
 * register an engine whose ChildRegistry ends running children. The last test checks the wrapper
 * text format_wrapper produces and how it escapes literals.
 */
#include "zorvik/handlers/code_node.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "support/processes.hpp"
#include "support/python_env.hpp"
#include "support/recording_app.hpp"
#include "support/stream_capture.hpp"
#include "zorvik/engine_state.hpp"
#include "zorvik/json_text.hpp"

namespace {

using namespace python_env;
using nlohmann::json;
using testing_support::StreamCapture;
using zorvik::HandlerResult;
using zorvik::Node;
using zorvik::NodeContext;
using zorvik::ParamMap;

// Builds a Code node whose data holds the given Python source.
Node code_node(std::string id, std::string code) {
  Node node;
  node.id = std::move(id);
  node.node_type = zorvik::NodeType::Code;
  node.data = zorvik::CodeData{std::move(code)};
  return node;
}

struct NodeRun {
  HandlerResult result;
  std::string log;  // standard error during the run
};

// A private interpreter (the machine's binary) under a temporary HOME, and a temporary
// directory of our own as the system one, so that leftover work directories show.
class CodeNodeTest : public testing::Test {
 protected:
  // Unsetting ZORVIK_MINIFORGE_INSTALLER leaves the linked private interpreter as the only one
  // prepared, so no install can start during a test.
  void SetUp() override {
    ASSERT_FALSE(real_python().empty());
    home_ = root_.path() / "home";
    link_private_python(home_, real_python());
    fs::create_directories(tmp_);
    set("HOME", home_.string());
    set("TMPDIR", tmp_.string());
    set("ZORVIK_MINIFORGE_INSTALLER", std::nullopt);
  }

  // Each ScopedEnv restores its variable when destroyed, which happens when the fixture and its
  // vector go away.
  void set(const std::string& name, std::optional<std::string> value) {
    envs_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }

  // stderr is captured only for the call itself, so the log holds exactly what the run wrote
  // there.
  NodeRun run(const Node& node, NodeContext& context, const ParamMap& params = {}) {
    StreamCapture err(STDERR_FILENO);
    auto result = zorvik::execute_code_node(node, context, params, handle_);
    NodeRun run{std::move(result), err.take()};
    EXPECT_TRUE(fs::is_empty(tmp_)) << "a work directory was left behind";
    return run;
  }

  NodeRun run(const Node& node) {
    NodeContext context;
    return run(node, context);
  }

  testing_support::TempDir root_;
  fs::path home_;
  fs::path tmp_ = root_.path() / "tmp";
  std::vector<std::unique_ptr<ScopedEnv>> envs_;
  std::shared_ptr<testing_support::RecordingApp> app_;
  // Members are initialised in declaration order; app_ is declared before handle_, so assigning it
  // inside this initializer is valid.
  shell::AppHandle handle_ = [this] {
    auto [app, handle] = testing_support::RecordingApp::make();
    app_ = app;
    return handle;
  }();
};

TEST_F(CodeNodeTest, KeywordArgumentsComeFromTheParameterMapAndTheContext) {
  NodeContext context{{"a", json{{"k", {1, 2}}}}, {"b", "text"}, {"unused", 1}};
  // ParamMap maps a node id to its parameters, each naming a context key. Only the entry for "c"
  // is used, and "unused" in the context is never passed.
  const ParamMap params{{"c", {{"x", "a"}, {"y", "b"}, {"z", "a"}}}, {"other", {{"q", "missing"}}}};
  auto node = code_node(
      "c",
      "def main(x, y, z):\n"
      "    return {'args': open('args_c.json').read(), 'x': x, 'y': y, 'same': x == z}\n");
  auto r = run(node, context, params);
  ASSERT_EQ(r.result.error, std::nullopt) << r.log;
  // The args file is compact with sorted keys, and "a" is passed twice, as x and as z.
  const json expected = {{"args", R"({"x":{"k":[1,2]},"y":"text","z":{"k":[1,2]}})"},
                         {"same", true},
                         {"x", {{"k", {1, 2}}}},
                         {"y", "text"}};
  EXPECT_EQ(r.result.output, expected);
  // A successful result is also stored in the context under the node's id.
  EXPECT_EQ(context.at("c"), expected);
  EXPECT_EQ(r.log, "");
}

TEST_F(CodeNodeTest, ResultsBecomeOutputsOrErrors) {
  struct Case {
    const char* name;
    std::string code;
    bool with_argument;
    std::optional<json> output;        // success
    std::optional<std::string> error;  // failure, exact text
  };
  // The cases cover these rules. With no ParamMap entry the args file is "{}". A TypeError from
  // main(**kwargs) retries main() with no arguments. None becomes null. Any dict with an "error"
  // member, even a null one, becomes an error whose text is the dict dumped compact with sorted
  // keys. Non-ASCII strings survive.
  const std::vector<Case> cases = {
      {"no parameters: main() and an empty arguments file",
       "def main():\n    return open('args_n.json').read()\n", false, json("{}"), std::nullopt},
      {"names that do not match: called again without", "def main():\n    return 7\n", true,
       json(7), std::nullopt},
      {"None is null", "def main():\n    pass\n", false, json(nullptr), std::nullopt},
      {"an error member, even null, fails", "def main():\n    return {'value': 3, 'error': None}\n",
       false, std::nullopt, std::string(R"({"error":null,"value":3})")},
      {"a list is fine", "def main(v):\n    return [v, 'é']\n", true, json::array({5, "é"}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeContext context{{"src", 5}};
    const ParamMap params = c.with_argument ? ParamMap{{"n", {{"v", "src"}}}} : ParamMap{};
    auto r = run(code_node("n", c.code), context, params);
    EXPECT_EQ(r.result.error, c.error) << r.log;
    EXPECT_EQ(r.result.output, c.output);
    // A failed run leaves no context entry for the node.
    if (c.output)
      EXPECT_EQ(context.at("n"), *c.output);
    else
      EXPECT_EQ(context.count("n"), 0u);
  }
}

TEST_F(CodeNodeTest, ErrorObjectCarriesTheExceptionAndIsLoggedWithTheStreams) {
  struct Case {
    const char* code;
    std::string message;
    const char* traceback;
  };
  // The first call main(v=1) raises TypeError for the unexpected keyword; the fallback main() then
  // lacks 'unexpected', and that second message is the one recorded.
  const std::string missing = "main() missing 1 required positional argument: 'unexpected'";
  for (const Case& c :
       {Case{"def main():\n    raise ValueError('boom')\n", "boom", "ValueError: boom"},
        // The fallback call without arguments fails as well.
        Case{"def main(unexpected):\n    return 1\n", missing, "TypeError"}}) {
    SCOPED_TRACE(c.code);
    NodeContext context{{"src", 1}};
    auto r = run(code_node("n", c.code), context, ParamMap{{"n", {{"v", "src"}}}});
    ASSERT_TRUE(r.result.error);
    EXPECT_FALSE(r.result.output);
    const json object = json::parse(*r.result.error);
    // Re-dumping must give the same text, so the error is stored compact with sorted keys.
    EXPECT_EQ(object.dump(), *r.result.error);  // compact, sorted
    EXPECT_EQ(object.at("error"), c.message);
    EXPECT_NE(object.at("traceback").get<std::string>().find(c.traceback), std::string::npos);
    EXPECT_EQ(context.count("n"), 0u);
    // The record is the error line, then stdout, then stderr; the wrapper's failure line arrives
    // on stderr with the exception text.
    EXPECT_EQ(
        r.log.rfind("[ZorvikEngine][execute_code_node] Error: " + *r.result.error +
                        "\nstdout: \nstderr: [ZorvikEngine] Node n failed: " + c.message + "\n",
                    0),
        0u)
        << r.log;
  }
}

TEST_F(CodeNodeTest, LogRecordHoldsBothStreamsExactly) {
  auto r =
      run(code_node("n",
                    "import sys\n"
                    "def main():\n"
                    "    sys.stdout.buffer.write(b'a\\xffb\\xe2\\x82c\\n'); sys.stdout.flush()\n"
                    "    print('to err', file=sys.stderr)\n"
                    "    return {'error': 1}\n"));
  // main returned normally, so the wrapper printed its success line, yet the returned "error"
  // member still makes the run fail.
  EXPECT_EQ(r.result.error, R"({"error":1})");
  // Each invalid byte run in stdout becomes U+FFFD (EF BF BD): once for \xff and once for the cut
  // sequence \xe2\x82. Each stream section ends with an added line feed.
  EXPECT_EQ(r.log,
            "[ZorvikEngine][execute_code_node] Error: {\"error\":1}\n"
            "stdout: a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\n[ZorvikEngine] Node n executed successfully\n\n"
            "stderr: to err\n\n");
}

TEST_F(CodeNodeTest, CodeThatCannotBeImportedLeavesNoOutputFile) {
  struct Case {
    const char* code;
    const char* in_stderr;
  };
  // Each failure happens at the wrapper's import, before its try block, so no output file is
  // written. Code with no main fails with ImportError from the "from node_n import main" line.
  for (const Case& c :
       {Case{"def main(:\n    return 1\n", "SyntaxError"},
        Case{"import kelvo_no_such_module\ndef main():\n    return 1\n", "ModuleNotFoundError"},
        Case{"x = 1\n", "ImportError"}}) {
    SCOPED_TRACE(c.code);
    auto r = run(code_node("n", c.code));
    EXPECT_EQ(r.result.error, "No output file produced");
    EXPECT_EQ(
        r.log.rfind(
            "[ZorvikEngine][execute_code_node] Error: No output file produced\nstdout: \nstderr: ",
            0),
        0u);
    EXPECT_NE(r.log.find(c.in_stderr), std::string::npos) << r.log;
  }
}

// atexit runs after the wrapper wrote its output, so the replaced file is what the engine reads.
// Cases cover non-JSON text, trailing data, a NUL byte, a non-UTF-8 string and a directory.
TEST_F(CodeNodeTest, UnreadableOrMalformedOutputFails) {
  // The code replaces the output file after the wrapper wrote it.
  struct Case {
    const char* replacement;
    const char* prefix;
  };
  for (const Case& c :
       {Case{"open('out_n.json', 'w').write('not json')", "Failed to parse output: "},
        Case{"open('out_n.json', 'w').write('1 2')", "Failed to parse output: "},
        // The reader stops at a NUL byte; what follows still counts.
        Case{"open('out_n.json', 'w').write('1\\0 2')", "Failed to parse output: "},
        Case{"open('out_n.json', 'wb').write(b'\"\\xff\"')", "Failed to read output: "},
        Case{"(os.remove('out_n.json'), os.mkdir('out_n.json'))", "Failed to read output: "}}) {
    SCOPED_TRACE(c.replacement);
    NodeContext context;
    auto r = run(code_node("n", std::string("import atexit, os\n"
                                            "atexit.register(lambda: ") +
                                    c.replacement + ")\ndef main():\n    return 1\n"),
                 context);
    ASSERT_TRUE(r.result.error);
    EXPECT_EQ(r.result.error->rfind(c.prefix, 0), 0u) << *r.result.error;
    EXPECT_GT(r.result.error->size(), std::string(c.prefix).size());
    // The error carries a message after the prefix, but not the library's "[json.exception" tag.
    EXPECT_EQ(r.result.error->find("[json.exception"), std::string::npos) << *r.result.error;
    EXPECT_EQ(r.log.rfind("[ZorvikEngine][execute_code_node] Error: " + *r.result.error + "\n", 0),
              0u);
    EXPECT_TRUE(context.empty());
  }
}

TEST_F(CodeNodeTest, NanAndInfinityAreReadAsNull) {
  // Python's json.dump writes NaN, Infinity and -Infinity as bare tokens. Those become null, while
  // strings with the same text, one with escaped quotes and a backslash, stay strings.
  auto r = run(code_node("n",
                         "nan, inf = float('nan'), float('inf')\n"
                         "def main():\n"
                         "    return [nan, inf, -inf, 1.5, {'NaN': 'Infinity', 'v': -inf},\n"
                         "            '\"NaN\"', ['-Infinity', [nan]], '\\\\', nan]\n"));
  ASSERT_EQ(r.result.error, std::nullopt) << r.log;
  const json expected = json::parse(R"([null, null, null, 1.5, {"NaN": "Infinity", "v": null},
                                        "\"NaN\"", ["-Infinity", [null]], "\\", null])");
  EXPECT_EQ(r.result.output, expected);
}

// The code writes the output file itself, as deep as it likes.
TEST_F(CodeNodeTest, OutputNestsToTheLimit) {
  struct Case {
    std::size_t depth;
    std::optional<std::string> error;
  };
  const std::string too_deep = "Failed to parse output: nesting depth exceeds the limit of 512";
  // Exactly kMaxJsonDepth levels is accepted; one more, or 30000, fails with the same message.
  for (const Case& c : {Case{zorvik::kMaxJsonDepth, std::nullopt},
                        Case{zorvik::kMaxJsonDepth + 1, too_deep}, Case{30000, too_deep}}) {
    NodeContext context;
    auto r = run(code_node("n",
                           "import atexit\n"
                           "atexit.register(lambda: open('out_n.json', 'w').write('[' * " +
                               std::to_string(c.depth) + " + ']' * " + std::to_string(c.depth) +
                               "))\n"
                               "def main():\n    return 1\n"),
                 context);
    EXPECT_EQ(r.result.error, c.error) << c.depth;
    EXPECT_EQ(r.result.output.has_value(), !c.error) << c.depth;
    EXPECT_EQ(context.contains("n"), !c.error) << c.depth;
  }
}

// Neither is read: a FIFO waits for a writer that never comes, a device may never end.
TEST_F(CodeNodeTest, OutputFileThatIsNoRegularFileFails) {
  for (const char* replacement :
       {"os.mkfifo('out_n.json')", "os.symlink('/dev/zero', 'out_n.json')"}) {
    SCOPED_TRACE(replacement);
    // The wrapper would block opening a FIFO to write the result, so the code ends first.
    auto r = run(code_node(
        "n", std::string("import os\ndef main():\n    ") + replacement + "\n    os._exit(0)\n"));
    EXPECT_EQ(r.result.error, "Failed to read output: not a regular file");
    EXPECT_EQ(r.log.rfind("[ZorvikEngine][execute_code_node] Error: Failed to read output: not a "
                          "regular file\n",
                          0),
              0u);
  }
}

TEST_F(CodeNodeTest, RefusalsComeBeforeAnyFileOrProcess) {
  // Each refusal below must come before the interpreter starts, which the empty logs and the
  // unchanged context show.
  Node transform;
  transform.id = "t";
  transform.node_type = zorvik::NodeType::Code;
  transform.data = zorvik::TransformData{};
  EXPECT_EQ(run(transform).result.error, "NodeData is not Code variant");

  NodeContext context{{"a", 1}};
  auto missing = run(code_node("c", "def main(x, y):\n    return 1\n"), context,
                     ParamMap{{"c", {{"x", "a"}, {"y", "gone"}}}});
  EXPECT_EQ(missing.result.error, "Input node 'gone' for param 'y' on 'c' not found in context");
  EXPECT_EQ(missing.log, "");

  // Ids containing a dash, a dot, a slash, a blank, a quote, non-ASCII bytes or a line feed are
  // refused, with the id quoted in the message; letters, digits and underscore pass.
  for (const std::string id : {"a-b", "a.b", "../x", "x y", "a'b", "\xc3\xa9", "n\n"}) {
    auto r = run(code_node(id, "def main():\n    return 1\n"));
    ASSERT_TRUE(r.result.error) << id;
    EXPECT_NE(r.result.error->find("'" + id + "'"), std::string::npos) << *r.result.error;
    EXPECT_EQ(r.log, "");
  }
  EXPECT_EQ(context.size(), 1u);
  EXPECT_EQ(run(code_node("_9Az", "def main():\n    return 1\n")).result.output, json(1));
}

TEST_F(CodeNodeTest, WorkDirectoryPathReachesPythonUnchanged) {
  // Quote, backslash, blank, line feed and a byte that is not UTF-8 in the system temporary dir.
  for (const std::string name : {"it's a \\ dir", "line\nfeed\ttab", "not\xffutf8"}) {
    SCOPED_TRACE(name);
    const fs::path base = root_.path() / name;
    fs::create_directories(base);
    set("TMPDIR", base.string());
    StreamCapture err(STDERR_FILENO);
    NodeContext context;
    auto result = zorvik::execute_code_node(
        code_node("n",
                  "import os, sys\n"
                  "def main():\n"
                  "    return [os.fsencode(sys.path[0]) == os.fsencode(os.getcwd()),\n"
                  "            os.fsencode(os.path.dirname(os.getcwd())).decode('latin-1')]\n"),
        context, {}, handle_);
    const std::string log = err.take();
    ASSERT_EQ(result.error, std::nullopt) << log;
    std::string latin1;  // the path's bytes, each as the code point of the same value
    for (unsigned char ch : base.string()) {
      if (ch < 0x80) {
        latin1 += static_cast<char>(ch);
      } else {
        // A byte of 0x80 or more becomes two UTF-8 bytes, e.g. 0xFF gives C3 BF, which is how the
        // latin-1 string arrives after JSON.
        latin1 += static_cast<char>(0xC0 | (ch >> 6));
        latin1 += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    EXPECT_EQ(result.output, json::array({true, latin1}));
    // The work directory was created and removed under the new base.
    EXPECT_TRUE(fs::is_empty(base));
  }
}

TEST_F(CodeNodeTest, InterpreterThatCannotStartFailsWithoutALogRecord) {
  // The private interpreter is replaced by a text file that cannot be executed, so the start fails
  // with "Permission denied" and no record is logged.
  fs::remove(home_ / ".zorvik_miniforge/bin/python3");
  write_text(home_ / ".zorvik_miniforge/bin/python3", "not a program");
  auto r = run(code_node("n", "def main():\n    return 1\n"));
  EXPECT_EQ(r.result.error, "Failed to execute Python: Permission denied");
  EXPECT_EQ(r.log, "");
}

TEST_F(CodeNodeTest, UsesPython3WhenNoInterpreterIsFound) {
  // No private interpreter, no installer, and a python3 that fails the probe but runs code.
  fs::remove_all(home_ / ".zorvik_miniforge");
  const fs::path bin = root_.path() / "bin";
  // The script fails only the --version probe, so the probe finds no interpreter and logs the
  // FATAL line. Running the code still works through python3 on PATH.
  write_text(bin / "python3",
             "#!/bin/sh\n[ \"$1\" = --version ] && exit 1\nexec '" + real_python() + "' \"$@\"\n",
             true);
  set("PATH", bin.string() + ":/usr/bin:/bin");
  auto r = run(code_node("n", "def main():\n    return 'ran'\n"));
  EXPECT_EQ(r.result.output, json("ran")) << r.log;
  EXPECT_NE(r.log.find("[ZorvikEngine][FATAL] No usable Python interpreter found."),
            std::string::npos);
}

// Registers an engine in the app's managed state, so the stop tests can end children through that
// engine's ChildRegistry.
class CodeNodeStopTest : public CodeNodeTest {
 protected:
  void SetUp() override {
    CodeNodeTest::SetUp();
    ASSERT_TRUE(app_->managed_state().manage(engine_));
  }
  zorvik::ChildRegistry& children() { return engine_->run_state->children; }

  // Runs node n, whose main(marker) writes the file named by context entry "m" once it is
  // under way, on a thread of its own; stops every child once the file is there.
  HandlerResult stop_once_started(const zorvik::Node& node, NodeContext& context) {
    const fs::path marker = context.at("m").get<std::string>();
    HandlerResult result;
    std::thread worker([&] {
      result = zorvik::execute_code_node(node, context, {{"n", {{"marker", "m"}}}}, handle_);
    });
    // Waits up to 3000 × 10 ms, 30 seconds, for the child to create the marker.
    for (int i = 0; i < 3000 && !fs::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker)) << "the child never got under way";
    // The stop comes only after the marker exists, so a running child is what gets ended.
    children().terminate_all();
    worker.join();
    return result;
  }

  std::shared_ptr<zorvik::ZorvikEngine> engine_ = zorvik::ZorvikEngine::create();
};

TEST_F(CodeNodeStopTest, StopEndsARunningChild) {
  const fs::path marker = root_.path() / "started";
  NodeContext context{{"m", marker.string()}};
  auto node = code_node("n",
                        "import time\n"
                        "def main(marker):\n"
                        "    open(marker, 'w').close()\n"
                        "    time.sleep(60)\n"
                        "    return 'slept'\n");
  const HandlerResult result = stop_once_started(node, context);
  // A stopped run yields the stop error, no output and no context entry, and the work directory is
  // still removed.
  EXPECT_EQ(result.error, "Execution stopped by user");
  EXPECT_FALSE(result.output);
  EXPECT_EQ(context.count("n"), 0u);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(CodeNodeStopTest, NoChildRunsWhileAStopIsInForceAndReopenAllowsThemAgain) {
  const fs::path marker = root_.path() / "ran";
  const std::string code =
      "def main():\n    open(" + json(marker.string()).dump() + ", 'w').close()\n    return 1\n";
  auto node = code_node("n", code);

  // The interpreter notes every start, so a child that was started and killed shows too.
  const fs::path starts = root_.path() / "starts";
  // The replacement appends "started" to a file before exec'ing the real interpreter, so any start
  // shows up, even one killed at once.
  const fs::path interpreter = home_ / ".zorvik_miniforge" / "bin" / "python3";
  fs::remove(interpreter);
  write_text(
      interpreter,
      "#!/bin/sh\necho started >> '" + starts.string() + "'\nexec '" + real_python() + "' \"$@\"\n",
      true);

  // terminate_all with no child running leaves the stop in force; the next run is refused before
  // the interpreter starts, as the missing starts file shows.
  children().terminate_all();
  EXPECT_EQ(run(node).result.error, "Execution stopped by user");
  EXPECT_FALSE(fs::exists(starts));

  // reopen lifts the stop, and the same node runs to completion.
  children().reopen();
  auto r = run(node);
  EXPECT_EQ(r.result.output, json(1)) << r.log;
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(CodeNodeStopTest, AChildThatFinishesDuringAStopHasItsResult) {
  // The code takes the stop's SIGTERM as its cue to finish normally.
  const fs::path marker = root_.path() / "ready";
  NodeContext context{{"m", marker.string()}};
  auto node = code_node("n",
                        "import signal, time\n"
                        "def main(marker):\n"
                        "    told = []\n"
                        "    signal.signal(signal.SIGTERM, lambda *a: told.append(1))\n"
                        "    open(marker, 'w').close()\n"
                        "    while not told:\n"
                        "        time.sleep(0.01)\n"
                        "    return 'finished'\n");
  const HandlerResult result = stop_once_started(node, context);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.output, json("finished"));
  EXPECT_EQ(context["n"], json("finished"));
}

TEST_F(CodeNodeStopTest, TheResultDoesNotWaitForWhatTheCodeLeftRunning) {
  const fs::path pid_file = root_.path() / "leftover";
  // kIgnoresTerm starts a subprocess p that ignores SIGTERM; its pid is written to a file so the
  // test can watch it after the run returns.
  auto node = code_node("n", "import subprocess\ndef main():\n" +
                                 testing_support::indented(testing_support::kIgnoresTerm) +
                                 "    open(" + json(pid_file.string()).dump() +
                                 ", 'w').write(str(p.pid))\n    return 'done'\n");
  auto r = run(node);
  EXPECT_EQ(r.result.output, json("done")) << r.log;
  const pid_t leftover = testing_support::read_pid(pid_file);
  ASSERT_GT(leftover, 0);
  // It ignores SIGTERM, so it is in its grace still; the run's end kills it.
  EXPECT_TRUE(testing_support::alive(leftover));
  // settle ends what the run left behind, here past the SIGTERM grace.
  children().settle();
  EXPECT_FALSE(testing_support::alive(leftover));
  // Cleanup in case the leftover survived the failed check.
  if (testing_support::alive(leftover)) ::kill(leftover, SIGKILL);
}

TEST(FormatWrapper, TwentyFourLinesWithEscapedLiterals) {
  const std::string text = zorvik::format_wrapper("/tmp/a'b\\c\n\t\x01\x7f\xc2\x85\xc3\xa9", "n_1",
                                                  "/w/args_n_1.json", "/w/out_n_1.json");
  // Escaping rules: a quote, a backslash, a line feed and a tab use backslash forms; \x01, \x7f
  // and U+0085 (the bytes C2 85) become \x escapes by code point; é stays as raw UTF-8.
  const std::string dir = "/tmp/a\\'b\\\\c\\n\\t\\x01\\x7f\\x85\xc3\xa9";
  const std::string expected =
      "import json\n"
      "import sys\n"
      "import traceback\n"
      "\n"
      "sys.path.insert(0, '" +
      dir +
      "')\n"
      "from node_n_1 import main\n"
      "\n"
      "with open('/w/args_n_1.json') as f:\n"
      "    kwargs = json.load(f)\n"
      "\n"
      "try:\n"
      "    try:\n"
      "        result = main(**kwargs)\n"
      "    except TypeError as e:\n"
      "        # Try calling main() with no arguments if kwargs fails\n"
      "        result = main()\n"
      "    with open('/w/out_n_1.json', 'w') as out_f:\n"
      "        json.dump(result, out_f)\n"
      "    print('[ZorvikEngine] Node n_1 executed successfully')\n"
      "except Exception as e:\n"
      "    with open('/w/out_n_1.json', 'w') as out_f:\n"
      "        json.dump({\"error\": str(e), \"traceback\": traceback.format_exc()}, out_f)\n"
      "    print('[ZorvikEngine] Node n_1 failed:', e, file=sys.stderr)\n"
      "    sys.exit(1)\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(lines_of(text).size(), 24u);

  // Python reads every literal back as the original text.
  const testing_support::TempDir temp;
  // Adds a double quote, a carriage return and a three-byte euro sign to the escapes above.
  const std::string tricky = "it's \\ \"q\" \n\r\t\x01\x7f\xc2\x85 \xe2\x82\xac";
  const std::string wrapper = zorvik::format_wrapper(tricky, "x", tricky + "/a", tricky + "/o");
  // Line index 4 is the sys.path.insert line of the wrapper.
  const std::string line5 = lines_of(wrapper).at(4);
  // Cutting the final ")" and appending "[:0])" runs the line with an empty slice, which proves it
  // parses. The script then evals the wrapper's literal and prints its UTF-8 bytes in hex.
  write_text(temp.path() / "check.py",
             "import sys\n" + line5.substr(0, line5.size() - 1) +
                 "[:0])\n" +  // keep sys.path intact
                 "line = open(sys.argv[1], encoding='utf-8').read().split('\\n')[4]\n"
                 "print(eval(line[len('sys.path.insert(0, '):-1]).encode('utf-8').hex())\n");
  write_text(temp.path() / "wrapper.py", wrapper);
  auto check = run_ok(real_python(),
                      {(temp.path() / "check.py").string(), (temp.path() / "wrapper.py").string()});
  std::string hex;
  // Two hex digits per byte of the original text, to match what the interpreter prints.
  for (unsigned char ch : tricky) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", ch);
    hex += b;
  }
  EXPECT_EQ(check.out, hex + "\n") << check.err;
}

}  // namespace
