/*
 * Routes the page commands that start, pause, continue or stop the Zorvik engine. handle_command
 * returns false for any other name and leaves it to other handlers. For a known name it returns
 * true and answers through respond once: with an error string when an argument cannot be supplied,
 * or with JSON null after the engine call. Start needs args to be an object with a string
 * "project" plus the engine registered in app state; the other three need only the engine.
 */
#include "app/command_handler.hpp"

#include <memory>
#include <optional>
#include <string_view>

#include "platform/expected.hpp"
#include "zorvik/engine.hpp"

namespace app {
namespace {

enum class Command { Start, Pause, Continue, Stop };

// By length first, then by bytes.
std::optional<Command> match(std::string_view name) {
  // Switching on the length means most unknown names are rejected without any string compare; a
  // 7-character name goes straight to default.
  switch (name.size()) {
    case 11:
      if (name == "stop_engine") return Command::Stop;
      break;
    case 12:
      if (name == "start_engine") return Command::Start;
      if (name == "pause_engine") return Command::Pause;
      break;
    case 15:
      if (name == "continue_engine") return Command::Continue;
      break;
    default:
      break;
  }
  return std::nullopt;
}

platform::Expected<std::string> project_argument(const std::string& command,
                                                 const nlohmann::json& args) {
  const std::string prefix = "invalid args `project` for command `" + command + "`: ";
  if (!args.is_object())
    return platform::make_error(prefix + "the arguments are not a JSON object");
  auto it = args.find("project");
  if (it == args.end()) return platform::make_error(prefix + "missing required key project");
  if (!it->is_string())
    return platform::make_error(prefix + "invalid type: " + std::string(it->type_name()) +
                                ", expected a string");
  return it->get<std::string>();
}

platform::Expected<std::shared_ptr<zorvik::ZorvikEngine>> engine_argument(
    const std::string& command, const shell::AppHandle& app) {
  // An empty result means manage() was never called for ZorvikEngine, and it becomes the error
  // below.
  auto engine = app.state<zorvik::ZorvikEngine>();
  if (!engine)
    return platform::make_error(
        "state not managed for field `engine` on command `" + command +
        "`; it must be registered with manage() before the command is used");
  return engine;
}

}  // namespace

bool handle_command(const std::string& name, const nlohmann::json& args,
                    const shell::AppHandle& app, const shell::Responder& respond) {
  const auto command = match(name);
  if (!command) return false;

  // Arguments in the command's order; the first that cannot be supplied ends the call.
  if (*command == Command::Start) {
    // The project is checked before the engine, so a call with bad args and no engine reports the
    // args error.
    auto project = project_argument(name, args);
    if (!project) {
      respond(platform::make_error(project.error()));
      return true;
    }
    auto engine = engine_argument(name, app);
    if (!engine) {
      respond(platform::make_error(engine.error()));
      return true;
    }
    zorvik::start_engine(**engine, app, *project);
  } else {
    auto engine = engine_argument(name, app);
    if (!engine) {
      respond(platform::make_error(engine.error()));
      return true;
    }
    auto& e = **engine;
    if (*command == Command::Pause)
      zorvik::pause_engine(e, app);
    else if (*command == Command::Continue)
      zorvik::continue_engine(e, app);
    else
      zorvik::stop_engine(e, app);
  }
  // The success reply is JSON null, sent only after the engine function has returned.
  respond(nlohmann::json(nullptr));
  return true;
}

}  // namespace app
