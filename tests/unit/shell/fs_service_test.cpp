/*
 * Drives the fs plugin through the page call path of a full application built on a temporary data
 * directory, and once directly through its service object. FsServiceTest builds the application in
 * SetUp with only the fs plugin, and fs_call sends each operation with the base directory
 * AppLocalData, so paths are read relative to the data directory. The tests cover the shape of
 * answers (ok, value, error, base64 file bytes, directory entries) and scope refusals. They also
 * cover saves that arrive by rename from a .staging directory, start-up removal of unlocked
 * staging leftovers, and answers that come later on the loop in call order.
 */
#include "shell/services/fs_service.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "support/shell_test_app.hpp"

namespace {

using namespace shell_test;
namespace fs = std::filesystem;

// Decodes standard base64 so tests can compare read_text_file answers with the bytes on disk: each
// character adds six bits to value, and a byte is emitted from the top of the pending bits
// whenever eight or more are pending. Example: "QQ==" gives Q (16) then Q (16), so value is 1040
// with 12 bits pending; one byte (1040 >> 4) & 0xFF = 65 is emitted, the last 4 bits are dropped
// and '=' ends the loop.
std::string base64_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    // Only the low pending bits are ever read, so value wrapping around on long input does not
    // change the output.
    value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

class FsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data directory is only named here, not created: each test makes what it needs, and the
    // first-run test checks that the plugin can create it.
    data = dir.path() / "dev.kelvo.app";
    app = build_app();
  }
  // Builds an application with just the fs plugin over a test context whose local data directory
  // is data; value() takes the application out of the build result.
  std::shared_ptr<shell::Application> build_app() const {
    shell::AppBuilder builder;
    builder.plugin(shell::fs_plugin());
    return std::move(builder).build(test_context(data)).value();
  }
  // Another start on the same data directory, once its start-up clean-up has run: calls run in
  // order after it.
  std::shared_ptr<shell::Application> start_again() const {
    auto started = build_app();
    EXPECT_EQ(call(*started, main_page(), "plugin:fs|exists",
                   {{"path", "settings.json"}, {"baseDir", "AppLocalData"}})["value"],
              false);
    return started;
  }
  // Sets baseDir on every payload, replacing any the caller gave, so the scope check joins the
  // path onto the data directory.
  nlohmann::json fs_call(const std::string& op, nlohmann::json payload) {
    payload["baseDir"] = "AppLocalData";
    return call(*app, main_page(), "plugin:fs|" + op, payload);
  }

  TempDir dir;
  fs::path data;
  std::shared_ptr<shell::Application> app;
};

// A missing data directory makes exists answer false, not fail; mkdir with an empty path creates
// the data directory itself, after which directories and files can be made inside it.
TEST_F(FsServiceTest, FirstRunMakesTheDataDirectoryThenItsProjects) {
  EXPECT_EQ(fs_call("exists", {{"path", "settings.json"}})["value"], false);
  EXPECT_EQ(fs_call("mkdir", {{"path", ""}})["ok"], true);
  EXPECT_EQ(fs_call("mkdir", {{"path", "projects"}})["ok"], true);
  EXPECT_EQ(fs_call("write_text_file",
                    {{"path", "settings.json"}, {"contents", "{\"theme\":\"system\"}"}})["ok"],
            true);
  EXPECT_EQ(fs_call("exists", {{"path", "settings.json"}})["value"], true);
  EXPECT_EQ(fs_call("exists", {{"path", "projects"}})["value"], true);
  EXPECT_TRUE(fs::is_directory(data / "projects"));
}

// mkdir is not recursive: a missing parent fails with the system's error text and creates nothing,
// and a directory that already exists is an error rather than a no-op.
TEST_F(FsServiceTest, MkdirMakesOneDirectoryOnly) {
  fs::create_directories(data);
  auto missing_parent = fs_call("mkdir", {{"path", "a/b"}});
  EXPECT_EQ(missing_parent["ok"], false);
  EXPECT_NE(missing_parent["error"].get<std::string>().find("No such file or directory"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(data / "a"));
  EXPECT_EQ(fs_call("mkdir", {{"path", "a"}})["ok"], true);
  auto again = fs_call("mkdir", {{"path", "a"}});
  EXPECT_EQ(again["ok"], false);
  EXPECT_NE(again["error"].get<std::string>().find("File exists"), std::string::npos);
}

TEST_F(FsServiceTest, WrittenFilesAreListedAndReadBackAsBytes) {
  fs::create_directories(data / "projects" / "sub");
  const std::string text = "\xEF\xBB\xBF{\"title\":\"\xE2\x9C\xA6\"}";
  EXPECT_EQ(
      fs_call("write_text_file", {{"path", "projects/a.kelvo.json"}, {"contents", text}})["ok"],
      true);
  auto bytes = fs_call("read_text_file", {{"path", "projects/a.kelvo.json"}})["value"];
  ASSERT_TRUE(bytes.is_string());
  EXPECT_EQ(base64_decode(bytes.get<std::string>()), text);  // the page drops the mark

  // Entries carry the name and three flags; collecting them by name makes the check independent of
  // listing order.
  auto entries = fs_call("read_dir", {{"path", "projects"}})["value"];
  std::map<std::string, nlohmann::json> by_name;
  for (auto& e : entries) by_name[e["name"]] = e;
  ASSERT_EQ(by_name.size(), 2u);  // no temporary file left behind
  EXPECT_EQ(by_name["a.kelvo.json"], (nlohmann::json{{"name", "a.kelvo.json"},
                                                     {"isDirectory", false},
                                                     {"isFile", true},
                                                     {"isSymlink", false}}));
  EXPECT_EQ(by_name["sub"]["isDirectory"], true);
}

// read_text_file accepts only regular files: a directory, a link that leads to one and a named
// pipe all fail, and each message holds the system's text, with its error number where one
// applies.
TEST_F(FsServiceTest, ReadingWhatIsNoRegularFileIsAnErrorOfTheCall) {
  fs::create_directories(data / "projects" / "backup");
  fs::create_directory_symlink(data / "projects" / "backup", data / "projects" / "link");
  ASSERT_EQ(::mkfifo((data / "projects" / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : {Case{"projects", "Is a directory (os error 21)"},
                        Case{"projects/backup", "Is a directory (os error 21)"},
                        Case{"projects/link", "Is a directory (os error 21)"},
                        Case{"projects/pipe", "not a regular file"},
                        Case{"projects/none", "No such file or directory (os error 2)"}}) {
    auto answer = fs_call("read_text_file", {{"path", c.path}});
    EXPECT_EQ(answer["ok"], false) << c.path;
    const std::string error = answer.value("error", "");
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
  }
}

TEST_F(FsServiceTest, ABase64AnswerCarriesEveryByteValue) {
  fs::create_directories(data);
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 70000u}) {
    std::string bytes;
    // Because 7 is odd, i * 7 runs through every byte value once for i from 0 to 255; the i / 256
    // term shifts that pattern for longer inputs.
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 256));
    std::ofstream(data / "b.bin", std::ios::binary) << bytes;
    auto answer = fs_call("read_text_file", {{"path", "b.bin"}});
    ASSERT_TRUE(answer["value"].is_string()) << length;
    // Base64 pads to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8 characters,
    // and 0 bytes give an empty string.
    EXPECT_EQ(answer["value"].get<std::string>().size(), (length + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(answer["value"]), bytes) << length;
  }
}

// The write must cut away the longer old content entirely, and the 0640 mode set beforehand must
// survive even though saves move a staged file into place.
TEST_F(FsServiceTest, WritingReplacesTheWholeContentAndKeepsTheMode) {
  fs::create_directories(data);
  std::ofstream(data / "f.txt") << "a much longer old content";
  ::chmod((data / "f.txt").c_str(), 0640);
  EXPECT_EQ(fs_call("write_text_file", {{"path", "f.txt"}, {"contents", "new"}})["ok"], true);
  std::ifstream in(data / "f.txt");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "new");
  EXPECT_EQ(fs::status(data / "f.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FsServiceTest, WritingIntoAMissingDirectoryFailsAndLeavesNothing) {
  fs::create_directories(data);
  auto answer = fs_call("write_text_file", {{"path", "projects/a.kelvo.json"}, {"contents", "x"}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_FALSE(fs::exists(data / "projects"));
  // Directories such as a staging directory may remain, but no file may be left anywhere under the
  // data directory.
  for (const auto& entry : fs::recursive_directory_iterator(data))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(FsServiceTest, PathsOutsideTheScopeAreForbidden) {
  fs::create_directories(data);
  const auto outside = (dir.path() / "outside.txt").string();
  // A link inside the data directory that leads out of it is judged by where it leads.
  fs::create_directory_symlink(dir.path(), data / "escape");
  // Refusal messages name the data directory joined with the page's path as written, before any
  // resolving.
  const auto in_data = [&](const std::string& rel) {
    return "forbidden path: " + (data / rel).string();
  };
  struct Case {
    nlohmann::json payload;
    std::string error;
  };
  // An absolute path is judged as it is, with or without baseDir; without baseDir a relative path
  // is an argument error, and only AppLocalData is accepted as a base directory.
  const std::vector<Case> cases = {
      {{{"path", "../outside.txt"}, {"baseDir", "AppLocalData"}}, in_data("../outside.txt")},
      {{{"path", "projects/../../outside.txt"}, {"baseDir", "AppLocalData"}},
       in_data("projects/../../outside.txt")},
      {{{"path", "escape/outside.txt"}, {"baseDir", "AppLocalData"}},
       in_data("escape/outside.txt")},
      {{{"path", outside}, {"baseDir", "AppLocalData"}}, "forbidden path: " + outside},
      {{{"path", outside}}, "forbidden path: " + outside},
      {{{"path", "relative.txt"}},
       "invalid args `path` for command `write_text_file`: must be absolute without a base "
       "directory"},
      {{{"path", "x"}, {"baseDir", "Home"}},
       "invalid args `baseDir` for command `write_text_file`: unsupported base directory"},
      {{{"path", 3}, {"baseDir", "AppLocalData"}},
       "invalid args `path` for command `write_text_file`: expected a string"},
  };
  for (const auto& c : cases) {
    auto payload = c.payload;
    payload["contents"] = "x";
    auto answer = call(*app, main_page(), "plugin:fs|write_text_file", payload);
    EXPECT_EQ(answer["error"], c.error) << c.payload.dump();
  }
  // None of the cases, including the link named escape, wrote the file outside.
  EXPECT_FALSE(fs::exists(outside));
}

// Watches projects for files created in it or moved into it: a save may only appear as a finished
// file moved in, never as a file first created there.
TEST_F(FsServiceTest, SavesStageNoFileInTheDirectoryTheyWrite) {
  fs::create_directories(data / "projects");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (data / "projects").c_str(), IN_CREATE | IN_MOVED_TO), 0);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(
        fs_call("write_text_file", {{"path", "projects/a" + std::to_string(i) + ".kelvo.json"},
                                    {"contents", std::to_string(i)}})["ok"],
        true);
  std::vector<std::string> created;
  alignas(inotify_event) char buffer[4096];
  // The descriptor is non-blocking, so reading stops once no queued events remain.
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      created.push_back(std::string(event->mask & IN_CREATE ? "created " : "moved in ") +
                        event->name);
      // Each event is a fixed header followed by len bytes of name, so the next one starts after
      // both.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(created, (std::vector<std::string>{"moved in a0.kelvo.json", "moved in a1.kelvo.json",
                                               "moved in a2.kelvo.json"}));
}

// A file in .staging that no one holds counts as the remains of a save that never finished and is
// removed when the application starts again.
TEST_F(FsServiceTest, LeftoversOfACrashedSaveGoAtStart) {
  fs::create_directories(data / ".staging");
  std::ofstream(data / ".staging" / ".write-leftover") << "half a project";
  const auto started = start_again();
  EXPECT_TRUE(fs::is_empty(data / ".staging"));
}

TEST_F(FsServiceTest, AStartLeavesTheSavesOfAnotherInstanceAtWorkAlone) {
  fs::create_directories(data / ".staging");
  std::ofstream(data / ".staging" / ".write-leftover") << "half a project";
  // Another instance's save in progress holds its staging file locked.
  std::ofstream(data / ".staging" / ".write-in-use") << "a project being saved";
  const platform::FileDescriptor in_use(
      ::open((data / ".staging" / ".write-in-use").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(in_use.valid());
  // An exclusive flock on the file marks it as in use; the start-up clean-up removes the unlocked
  // file but leaves this one.
  ASSERT_EQ(::flock(in_use.get(), LOCK_EX), 0);
  const auto started = start_again();
  EXPECT_FALSE(fs::exists(data / ".staging" / ".write-leftover"));
  EXPECT_TRUE(fs::exists(data / ".staging" / ".write-in-use"));
}

// Each write answers through a callback rather than returning: none is answered before the loop is
// drained, and answers come in the order the calls were sent.
TEST_F(FsServiceTest, CallsAreAnsweredLaterOnTheLoopInTheOrderTheyCame) {
  fs::create_directories(data);
  std::vector<int> answered;
  constexpr int kWrites = 40;
  for (int i = 0; i < kWrites; ++i) {
    // Earlier writes are larger, from 40000 bytes for call 0 down to 1000 for call 39, so the
    // final content tells which write ran last.
    nlohmann::json message = {
        {"id", i},
        {"cmd", "plugin:fs|write_text_file"},
        {"payload",
         {{"path", "f.txt"},
          {"baseDir", "AppLocalData"},
          {"contents", std::string(1000 * (kWrites - i), 'x') + std::to_string(i)}}}};
    shell::answer_page_message(*app, main_page(), message.dump(), [&](nlohmann::json answer) {
      EXPECT_EQ(answer["ok"], true) << answer.dump();
      answered.push_back(answer["id"].get<int>());
    });
  }
  // The loop thread has not waited for a single disk operation.
  EXPECT_TRUE(answered.empty());
  while (answered.size() < kWrites) app->loop().wait_and_drain();
  std::vector<int> in_order(kWrites);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(answered, in_order);
  std::ifstream in(data / "f.txt");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Call 39 wrote 1000 * (40 - 39) = 1000 x's followed by "39", so this holds only if the last
  // call's write was also the last to run.
  EXPECT_EQ(content, std::string(1000, 'x') + std::to_string(kWrites - 1));
}

TEST_F(FsServiceTest, ADirectorySwappedForASymlinkAfterTheJudgementIsNotFollowed) {
  // The authority judged data/projects/a.kelvo.json; then projects became a link leading out.
  fs::create_directories(data);
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, data / "projects");
  // Calls the service directly, skipping the authority, so the judged paths in the environment are
  // the ones the service acts on.
  auto* service = app->service("fs");
  ASSERT_NE(service, nullptr);
  const std::vector<fs::path> judged = {data / "projects" / "a.kelvo.json"};
  const auto caller = main_page();
  for (const std::string op : {"write_text_file", "read_text_file", "read_dir", "mkdir"}) {
    shell::ServiceEnv env{app->handle(), app->events(), caller, judged, {}};
    // The payload has no path: the service takes its target from the judged list, and each
    // operation must fail on the link instead of following it out of the data directory.
    auto answer = service->call(op, {{"contents", "x"}}, env);
    ASSERT_FALSE(answer) << op;
    EXPECT_NE(answer.error().find("Too many levels of symbolic links"), std::string::npos)
        << op << ": " << answer.error();
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

// When the local data directory cannot be determined, calls fail with the error stored in the
// context.
TEST_F(FsServiceTest, UnknownDataDirectoryFailsEveryCall) {
  shell::AppBuilder builder;
  builder.plugin(shell::fs_plugin());
  auto context = test_context(data);
  context.local_data_dir = platform::make_error("unknown path");
  auto lost = std::move(builder).build(std::move(context)).value();
  auto answer =
      call(*lost, main_page(), "plugin:fs|exists", {{"path", ""}, {"baseDir", "AppLocalData"}});
  EXPECT_EQ(answer["error"], "unknown path");
}

}  // namespace
