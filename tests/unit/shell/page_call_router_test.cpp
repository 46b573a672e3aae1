/*
 * Feeds page messages through answer_page_message to an application built with the fs and opener
 * plugins and a fake command handler, and checks how each is routed. Names that are not plugin
 * calls go straight to the command handler with no grant check, and are not found when it declines
 * them. Plugin calls are judged against the grant first, then fail as unsupported when no service
 * handles a granted operation. A message may carry text after the call's line that becomes one
 * payload member, and the opener callback records URLs so tests see which were actually opened.
 */
#include "shell/calls/page_call_router.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/services/fs_service.hpp"
#include "shell/services/opener_service.hpp"
#include "support/shell_test_app.hpp"

namespace {

using namespace shell_test;

// A command handler that knows one name and records what reached it.
struct FakeCommands {
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  // Returning false tells the router the name is unknown, which becomes a not-found answer; the
  // one known name answers with a null value.
  shell::CommandHandler handler() {
    return [this](const std::string& name, const nlohmann::json& args, const shell::AppHandle&,
                  const shell::Responder& respond) {
      if (name != "start_engine") return false;
      calls.emplace_back(name, args);
      respond(nlohmann::json(nullptr));
      return true;
    };
  }
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::AppBuilder builder;
    builder.plugin(shell::fs_plugin());
    // Records the URL instead of opening anything, and reports success.
    builder.plugin(shell::opener_plugin([this](const std::string& url) -> platform::Expected<void> {
      opened.push_back(url);
      return {};
    }));
    builder.invoke_handler(commands.handler());
    app = std::move(builder).build(test_context(dir.path())).value();
  }

  TempDir dir;
  FakeCommands commands;
  std::vector<std::string> opened;
  std::shared_ptr<shell::Application> app;
};

TEST_F(RouterTest, CommandsReachTheHandlerWithoutAnyGrantCheck) {
  // A page the authority admits nothing for still reaches the command handler.
  auto answer = call(*app, page_in("other", false), "start_engine", {{"project", "p"}});
  EXPECT_EQ(answer, (nlohmann::json{{"id", 7}, {"ok", true}, {"value", nullptr}}));
  ASSERT_EQ(commands.calls.size(), 1u);
  EXPECT_EQ(commands.calls[0].second, (nlohmann::json{{"project", "p"}}));
}

TEST_F(RouterTest, NamesTheHandlerDoesNotKnowAreNotFound) {
  // Matching is exact and case-sensitive; a name without the plugin: prefix, like pluginfs|exists,
  // is treated as a command, not a plugin call.
  for (const std::string name : {"nope", "Start_engine", "", "plugin", "pluginfs|exists"}) {
    auto answer = call(*app, main_page(), name);
    EXPECT_EQ(answer["ok"], false) << name;
    EXPECT_EQ(answer["error"], "Command " + name + " not found");
  }
  EXPECT_TRUE(commands.calls.empty());
}

TEST_F(RouterTest, ServiceCallsAreJudgedBeforeTheyRun) {
  struct Case {
    shell::Caller caller;
    std::string cmd;
  };
  // In order: a local page in another window, the main window with a remote page, a window label
  // that only starts with main, an operation the grant lacks, and plugins with no grant at all.
  const std::vector<Case> cases = {
      {page_in("other", true), "plugin:fs|mkdir"}, {page_in("main", false), "plugin:fs|mkdir"},
      {page_in("mainx", true), "plugin:fs|mkdir"}, {main_page(), "plugin:fs|size"},
      {main_page(), "plugin:window|set_title"},    {main_page(), "plugin:nothing"},
  };
  for (const auto& c : cases) {
    auto answer = call(*app, c.caller, c.cmd, {{"path", "made"}, {"baseDir", "AppLocalData"}});
    EXPECT_EQ(answer["ok"], false);
    // rfind with position 0 checks that the error starts with the key followed by not allowed.
    EXPECT_EQ(answer["error"].get<std::string>().rfind(c.cmd + " not allowed", 0), 0u)
        << answer.dump();
  }
  // A refusal by the grant comes before an argument error.
  auto refused = call(*app, page_in("other", true), "plugin:fs|mkdir", {{"path", 5}});
  EXPECT_EQ(refused["error"].get<std::string>().rfind("plugin:fs|mkdir not allowed", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "made"));
}

// These keys pass the grant but no loaded service implements them, so the answer says not
// supported instead of not allowed.
TEST_F(RouterTest, GrantedOperationsWithoutAServiceAreNotSupported) {
  EXPECT_EQ(call(*app, main_page(), "plugin:window|title")["error"],
            "plugin:window|title is not supported");
  EXPECT_EQ(call(*app, main_page(), "plugin:fs|remove", {{"path", "x"}})["error"],
            "plugin:fs|remove is not supported");
  EXPECT_EQ(call(*app, main_page(), "plugin:opener|reveal_item_in_dir")["error"],
            "plugin:opener|reveal_item_in_dir is not supported");
  EXPECT_EQ(call(*app, main_page(), "plugin:event|emit", {{"event", "x"}})["error"],
            "plugin:event|emit is not supported");
}

TEST_F(RouterTest, MalformedMessagesAreRefused) {
  // Empty text, an array, a call without cmd, a non-string cmd and text that is not JSON all get
  // the same generic error.
  for (const std::string text : {"", "[]", "{\"id\":1}", "{\"id\":1,\"cmd\":5}", "not json"}) {
    auto answer = shell::answer_page_message(*app, main_page(), text);
    EXPECT_EQ(answer["ok"], false) << text;
    EXPECT_EQ(answer["error"], "malformed page call");
  }
}

// The call is the first line; everything after its line break is stored unchanged under the
// payload member that textAfter names, here contents.
TEST_F(RouterTest, ATextAfterTheCallsLineIsThePayloadMemberItNames) {
  // Escapes, line breaks and text beyond ASCII arrive as they were sent.
  const std::string text = "{\n  \"code\": \"a\\\"b\\n\"\n}\r\n\xc3\xa9 \xe2\x9c\xa6\n";
  const std::string line =
      R"({"id":3,"cmd":"plugin:fs|write_text_file","payload":{"path":"f.json","baseDir":"AppLocalData"},"textAfter":"contents"})";
  EXPECT_EQ(shell::answer_page_message(*app, main_page(), line + "\n" + text),
            (nlohmann::json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
  std::ifstream written(dir.path() / "f.json", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), text);

  // A call's JSON may hold line breaks of its own.
  EXPECT_EQ(
      shell::answer_page_message(*app, main_page(), "{\n\"id\": 4,\n\"cmd\": \"start_engine\"}\n"),
      (nlohmann::json{{"id", 4}, {"ok", true}, {"value", nullptr}}));
}

TEST_F(RouterTest, ATextAfterTheLineThatCannotBeAMemberIsMalformed) {
  const std::string head = R"({"id":3,"cmd":"plugin:fs|write_text_file",)";
  // Refused in order: a textAfter that is not a string, a member the payload already has, a
  // payload that is not an object, and two texts whose bytes the router refuses.
  for (const std::string& message : {
           head + R"("payload":{"path":"f"},"textAfter":5})" + "\nx",
           head + R"("payload":{"path":"f","contents":"y"},"textAfter":"contents"})" + "\nx",
           head + R"("payload":"f","textAfter":"contents"})" + "\nx",
           head + R"("payload":{"path":"f"},"textAfter":"contents"})" + "\nx\xff",
           head + R"("payload":{"path":"f"},"textAfter":"contents"})" + "\n\xed\xa0\x80",
       }) {
    auto answer = shell::answer_page_message(*app, main_page(), message);
    EXPECT_EQ(answer["error"], "malformed page call") << message;
  }
  // None of the refused messages wrote a file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f"));
}

TEST_F(RouterTest, OpenUrlOnlyForAdmittedUrls) {
  EXPECT_EQ(
      call(*app, main_page(), "plugin:opener|open_url", {{"url", "https://example.org/"}})["ok"],
      true);
  // The opener scope admits web, mail and telephone addresses only, so a file URL is refused and
  // the callback never sees it.
  auto refused = call(*app, main_page(), "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused["error"], "not allowed to open url file:///etc/passwd");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});
}

TEST(AppBuilder, RefusesASecondValueOfOneTypeAndAPluginAddedTwice) {
  struct Engine {
    int id;
  };
  shell::AppBuilder builder;
  auto first = std::make_shared<Engine>(Engine{1});
  // The builder keeps the first value of a type; the second manage call returns false and the
  // built application still hands out the first.
  EXPECT_TRUE(builder.manage(first));
  EXPECT_FALSE(builder.manage(std::make_shared<Engine>(Engine{2})));
  TempDir dir;
  auto app = std::move(builder).build(test_context(dir.path())).value();
  EXPECT_EQ(app->handle().state<Engine>(), first);

  shell::AppBuilder twice;
  twice.plugin(shell::fs_plugin()).plugin(shell::fs_plugin());
  // Adding the same plugin twice makes build fail with a message rather than an application.
  auto failed = std::move(twice).build(test_context(dir.path()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "plugin fs is added twice");
}

}  // namespace
