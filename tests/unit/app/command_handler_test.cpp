/*
 * Drives app::handle_command directly with a recording app handle and checks which names it takes,
 * how it validates arguments and which engine states and events each command produces. The call
 * helper captures the answer through the reply callback, so a test can tell a declined name
 * (handled false, no answer) from a handled one that answered with an error. Engines are added to
 * the handle's managed state before the calls; without one each command reports the missing engine
 * field.
 */
#include "app/command_handler.hpp"

#include <gtest/gtest.h>

#include "support/recording_app.hpp"
#include "zorvik/engine_state.hpp"

namespace {

using testing_support::RecordingApp;

// handled is handle_command's return value; answer stays empty unless the reply callback ran.
struct Outcome {
  bool handled = false;
  std::optional<shell::CallAnswer> answer;
};

Outcome call(const std::string& name, const nlohmann::json& args, const shell::AppHandle& app) {
  Outcome out;
  out.handled =
      app::handle_command(name, args, app, [&](shell::CallAnswer a) { out.answer = std::move(a); });
  return out;
}

TEST(CommandHandler, OnlyTheFourExactNamesAreHandled) {
  auto [rec, app] = RecordingApp::make();
  app.managed_state().manage(zorvik::ZorvikEngine::create());
  // Near misses by one letter, case, a trailing blank, separator or plural, plus the empty name
  // and a plugin key: each must be declined with no reply and no event.
  for (const std::string name :
       {"stop_engin", "Stop_engine", "stop_engine ", "stopengine", "start-engine", "START_ENGINE",
        "continue_engin", "pause_engines", "", "plugin:fs|exists"}) {
    auto out = call(name, nlohmann::json::object(), app);
    EXPECT_FALSE(out.handled) << name;
    EXPECT_FALSE(out.answer) << "an unknown name is not answered: " << name;
  }
  EXPECT_TRUE(rec->events().empty());
}

TEST(CommandHandler, StartEngineNeedsAProjectString) {
  auto [rec, app] = RecordingApp::make();
  auto engine = zorvik::ZorvikEngine::create();
  app.managed_state().manage(engine);
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const std::string prefix = "invalid args `project` for command `start_engine`: ";
  // Each bad argument shape gets its own message after the shared prefix; keys match
  // case-sensitively, so Project counts as missing.
  const std::vector<Case> cases = {
      {nlohmann::json::object(), prefix + "missing required key project"},
      {{{"Project", "p"}}, prefix + "missing required key project"},
      {{{"project", 5}}, prefix + "invalid type: number, expected a string"},
      {{{"project", nullptr}}, prefix + "invalid type: null, expected a string"},
      {nlohmann::json::array({"p"}), prefix + "the arguments are not a JSON object"},
      {nlohmann::json(nullptr), prefix + "the arguments are not a JSON object"},
  };
  for (const auto& c : cases) {
    auto out = call("start_engine", c.args, app);
    EXPECT_TRUE(out.handled);
    ASSERT_TRUE(out.answer);
    ASSERT_FALSE(*out.answer) << c.args.dump();
    EXPECT_EQ(out.answer->error(), c.error);
  }
  // The engine was not touched: no run state change, no event.
  EXPECT_EQ(engine->run_state->value, zorvik::RunStateValue::Initial);
  EXPECT_TRUE(rec->events().empty());
}

TEST(CommandHandler, AMissingEngineIsNamedInTheRefusal) {
  auto [rec, app] = RecordingApp::make();
  // No engine is managed here, so each of the four names is handled but refused, and the message
  // names the missing engine field and the command.
  for (const std::string name :
       {"start_engine", "pause_engine", "continue_engine", "stop_engine"}) {
    auto out = call(name, {{"project", "p"}}, app);
    ASSERT_TRUE(out.handled && out.answer);
    ASSERT_FALSE(*out.answer);
    EXPECT_NE(out.answer->error().find("field `engine` on command `" + name + "`"),
              std::string::npos);
  }
  EXPECT_TRUE(rec->events().empty());
}

TEST(CommandHandler, StopWithoutARunStillStopsAndAnswersNull) {
  auto [rec, app] = RecordingApp::make();
  auto engine = zorvik::ZorvikEngine::create();
  app.managed_state().manage(engine);
  // Unknown arguments are ignored; stopping an engine that never ran still sets Stopped and
  // records one engine_state event.
  auto out = call("stop_engine", {{"ignored", true}}, app);
  ASSERT_TRUE(out.handled && out.answer);
  EXPECT_EQ(out.answer->value(), nullptr);
  EXPECT_EQ(engine->run_state->value, zorvik::RunStateValue::Stopped);
  EXPECT_EQ(rec->payloads("engine_state"), std::vector<nlohmann::json>{"stopped"});
}

TEST(CommandHandler, PauseAndContinueIgnoreArgumentsAndAnswerNull) {
  auto [rec, app] = RecordingApp::make();
  auto engine = zorvik::ZorvikEngine::create();
  app.managed_state().manage(engine);
  for (const std::string name : {"pause_engine", "continue_engine"}) {
    // A non-string project is passed on purpose, since these two commands do not read it; their
    // events arrive in call order, paused then running.
    auto out = call(name, {{"project", 12}}, app);
    ASSERT_TRUE(out.handled && out.answer);
    EXPECT_EQ(out.answer->value(), nullptr) << name;
  }
  EXPECT_EQ(rec->payloads("engine_state"), (std::vector<nlohmann::json>{"paused", "running"}));
}

}  // namespace
