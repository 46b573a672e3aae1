/*
 * Exercises the application context built from the configuration together with the page grant, by
 * building a full application in each fixture and sending it page messages. SetUp points HOME and
 * XDG_DATA_HOME into a fresh temporary directory before build_app_context runs, so the data
 * directory it derives lands there, and TearDown puts the variables back. The fixture registers
 * the fs and opener services, an engine and the app command handler, and records each URL the
 * opener is asked to open instead of launching anything. Each test drives calls through
 * answer_page_message with a chosen caller and checks the JSON answer and its effect on disk.
 */
#include "app/build_app_context.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/command_handler.hpp"
#include "shell/app_builder.hpp"
#include "shell/calls/page_call_router.hpp"
#include "shell/services/fs_service.hpp"
#include "shell/services/opener_service.hpp"
#include "support/temp_dir.hpp"
#include "zorvik/engine_state.hpp"

namespace {

namespace fs = std::filesystem;

// The real context and grant, with the environment pointed at a temporary home.
class RealContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous values are saved before overriding so TearDown can restore them; an unset
    // variable is saved as the empty string.
    saved_home = getenv_or_empty("HOME");
    saved_data = getenv_or_empty("XDG_DATA_HOME");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // A Documents folder under the temporary home lets a later test aim a write at a real
    // directory outside the application's own directories.
    fs::create_directories(root / "home" / "Documents");
    fs::create_directories(root / "data");

    // The context is built only after the environment changes, because the local data directory it
    // carries is derived from these variables; built earlier it would point at the real home.
    auto context = app::build_app_context();
    ASSERT_TRUE(context);
    shell::AppBuilder builder;
    builder.plugin(shell::fs_plugin());
    // The opener's launch function is replaced by one that appends to opened and succeeds, so
    // admitted URLs can be listed without starting any program.
    builder.plugin(shell::opener_plugin([this](const std::string& url) -> platform::Expected<void> {
      opened.push_back(url);
      return {};
    }));
    builder.manage(zorvik::ZorvikEngine::create());
    builder.invoke_handler(app::handle_command);
    application = std::move(builder).build(std::move(context).value()).value();
  }
  void TearDown() override {
    ::setenv("HOME", saved_home.c_str(), 1);
    // An empty saved value means XDG_DATA_HOME was unset or empty, and either way it is unset
    // again; HOME is always set back, even to an empty string.
    if (saved_data.empty())
      ::unsetenv("XDG_DATA_HOME");
    else
      ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  }
  static std::string getenv_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }
  // Wraps command and payload in the message shape a page sends, with a fixed id of 1, serializes
  // it and returns the answer given for that caller.
  nlohmann::json call(const shell::Caller& caller, const std::string& cmd, nlohmann::json payload) {
    nlohmann::json message = {{"id", 1}, {"cmd", cmd}, {"payload", std::move(payload)}};
    return shell::answer_page_message(*application, caller, message.dump());
  }
  // Window and webview both take the label; the local flag and the page URL go together, local
  // callers getting the local scheme address and others an https address.
  static shell::Caller window(const std::string& label, bool local) {
    return {{label, label, local, local ? "kelvo://localhost/" : "https://example.org/"}, {}};
  }
  // A path relative to the AppLocalData base, which here is the data directory under the temporary
  // root.
  static nlohmann::json local_path(const std::string& path) {
    return {{"path", path}, {"baseDir", "AppLocalData"}};
  }

  // temp is declared before root so it already exists when root is initialized from its path,
  // since members are initialized in declaration order.
  testing_support::TempDir temp;
  const fs::path root = temp.path();
  std::string saved_home, saved_data;
  std::vector<std::string> opened;
  std::shared_ptr<shell::Application> application;
};

TEST_F(RealContextTest, TheWindowAndTheDataDirectoryFollowTheConfiguration) {
  const auto& c = application->context();
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].url, "index.html");
  EXPECT_EQ(c.windows[0].title, "Kelvo \xE2\x9C\xA6 Automated Hardware Testing");
  EXPECT_EQ(c.windows[0].width, 1080);
  EXPECT_EQ(c.windows[0].height, 720);
  EXPECT_EQ(application->local_data_dir().value(), root / "data" / "dev.kelvo.app");
  EXPECT_EQ(c.package.name, "Kelvo");
  EXPECT_EQ(c.package.version, "0.1.0");
  EXPECT_EQ(c.package.package_name, "kelvo");
}

TEST_F(RealContextTest, FirstRunFileCallsFromTheMainWindowAreAdmitted) {
  const auto main = window("main", true);
  EXPECT_EQ(call(main, "plugin:fs|exists", local_path("settings.json"))["value"], false);
  // An empty relative path names the base directory itself, which does not exist yet because SetUp
  // makes only its parent.
  EXPECT_EQ(call(main, "plugin:fs|mkdir", local_path(""))["ok"], true);
  EXPECT_EQ(call(main, "plugin:fs|mkdir", local_path("projects"))["ok"], true);
  auto write = local_path("projects/polaris-xii.kelvo.json");
  write["contents"] = "{}";
  EXPECT_EQ(call(main, "plugin:fs|write_text_file", write)["ok"], true);
  EXPECT_TRUE(fs::exists(root / "data" / "dev.kelvo.app" / "projects" / "polaris-xii.kelvo.json"));
}

TEST_F(RealContextTest, TheGrantRefusesOtherWindowsRemotePagesAndUngrantedOperations) {
  struct Case {
    shell::Caller caller;
    std::string cmd;
    nlohmann::json payload;
  };
  // Each case breaks one rule of the grant: a window other than main, a remote page in main, or an
  // operation the grant does not list even for main's local page.
  const std::vector<Case> cases = {
      {window("other", true), "plugin:fs|exists", local_path("")},
      {window("main", false), "plugin:fs|exists", local_path("")},
      {window("main", false), "plugin:event|listen", {{"event", "record"}, {"handler", 1}}},
      {window("main", true), "plugin:fs|size", local_path("settings.json")},
      {window("main", true), "plugin:window|set_title", {{"value", "x"}}},
      {window("main", true), "plugin:window|set_size", nlohmann::json::object()},
  };
  for (const auto& c : cases) {
    auto answer = call(c.caller, c.cmd, c.payload);
    EXPECT_EQ(answer["ok"], false) << c.cmd;
    // rfind at position 0 is a starts-with test: the error must begin with the command followed by
    // " not allowed".
    EXPECT_EQ(answer["error"].get<std::string>().rfind(c.cmd + " not allowed", 0), 0u)
        << answer.dump();
  }
}

TEST_F(RealContextTest, ScopesKeepFilesAndLinksInsideWhatTheGrantNames) {
  const auto main = window("main", true);
  // The write uses an absolute path outside every application directory, so the fs scope refuses
  // it before any file is made.
  nlohmann::json documents = {{"path", (root / "home" / "Documents" / "x.txt").string()},
                              {"contents", "x"}};
  EXPECT_EQ(call(main, "plugin:fs|write_text_file", documents)["error"].get<std::string>().rfind(
                "forbidden path: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(root / "home" / "Documents" / "x.txt"));

  EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "https://kelvo.dev/docs"}})["ok"], true);
  EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "mailto:lab@kelvo.dev"}})["ok"], true);
  // Each refused URL must leave opened untouched, which the final comparison checks by listing
  // exactly the two admitted URLs in call order.
  for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x"}) {
    auto answer = call(main, "plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(answer["error"], "not allowed to open url " + url);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://kelvo.dev/docs", "mailto:lab@kelvo.dev"}));
}

TEST_F(RealContextTest, EngineCommandsPassFromAnyPageAndTheAppOperationsAnswerTheIdentity) {
  // stop_engine carries no plugin prefix, so it passes whatever the window or page and answers
  // null.
  EXPECT_EQ(call(window("other", false), "stop_engine", nlohmann::json::object())["value"],
            nullptr);
  // The grant admits window|title, so this is not the "not allowed" refusal: the call gets past
  // the permission check and is reported as not supported.
  EXPECT_EQ(call(window("main", true), "plugin:window|title", nlohmann::json::object())["error"],
            "plugin:window|title is not supported");
  for (const auto& [operation, value] :
       std::vector<std::pair<std::string, std::string>>{{"name", "Kelvo"},
                                                        {"version", "0.1.0"},
                                                        {"identifier", "dev.kelvo.app"},
                                                        {"shell_version", "0.1.0"}}) {
    auto answer = call(window("main", true), "plugin:app|" + operation, nlohmann::json::object());
    EXPECT_EQ(answer["value"], value) << operation << ": " << answer.dump();
  }
  // app_hide is absent from the grant, so it fails even though the app service answers the four
  // identity operations.
  EXPECT_EQ(call(window("main", true), "plugin:app|app_hide", nlohmann::json::object())["ok"],
            false);
  // A name without the plugin prefix reaches command lookup, and one that no handler takes gets
  // this error.
  EXPECT_EQ(call(window("main", true), "nope", nlohmann::json::object())["error"],
            "Command nope not found");
}

}  // namespace
