/*
 * route_page_call sends keys starting with "plugin:" to call_service and every other key to the
 * command handler. call_service splits the key into service and operation. It asks the service for
 * the arguments its scopes judge, has judge_call decide, and runs the service with the admitted
 * paths. answer_page_message parses the JSON sent over the wire and wraps the result with the
 * call's id.
 */
#include "shell/page_call_router.hpp"

#include <optional>

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

CallAnswer call_service(Application& app, const Caller& caller, const std::string& key,
                        const nlohmann::json& payload) {
  const auto& context = app.context();
  // The prefix holds no '|', so a bar found here lies past it. For "plugin:fs|exists", name is
  // "fs" and operation is "exists".
  const auto bar = key.find('|');
  const std::string name = bar == std::string::npos
                               ? std::string()
                               : key.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  const std::string operation = bar == std::string::npos ? std::string() : key.substr(bar + 1);
  Service* service = app.service(name);

  // What the scopes judge comes from the arguments; when they cannot be read, a refusal by the
  // grant still comes first.
  platform::Expected<ScopedArguments> arguments = ScopedArguments{};
  if (service) arguments = service->scoped_arguments(operation, payload, app.handle());
  // When the arguments cannot be read, the judgement runs on empty arguments, so a refusal by the
  // grant is reported before the argument error.
  const auto& judged =
      platform::has_value(arguments) ? std::get<ScopedArguments>(arguments) : ScopedArguments{};
  auto judgement = judge_call(context.grant, caller.origin, key, judged, context.scope_directories);
  if (auto* refused = std::get_if<Refused>(&judgement)) return refuse(refused->message);
  if (!platform::has_value(arguments)) return std::get<platform::Error>(arguments);
  // An unknown service is reported only after the grant allowed the key; an ungranted key is
  // refused instead.
  if (!service) return not_supported(key);

  // Static, so it outlives the call when the judgement holds no Admitted.
  static const std::vector<std::filesystem::path> no_paths;
  auto* admitted = std::get_if<Admitted>(&judgement);
  ServiceEnv env{app.handle(), app.events(), caller, admitted ? admitted->paths : no_paths};
  return service->call(operation, payload, env);
}

CallAnswer call_command(Application& app, const std::string& cmd, const nlohmann::json& payload) {
  const auto& handler = app.command_handler();
  std::optional<CallAnswer> answer;
  // Only the first answer is kept. The handler must respond before it returns, or the call reports
  // no answer.
  const Responder respond = [&answer](CallAnswer a) {
    if (!answer) answer = std::move(a);
  };
  if (!handler || !handler(cmd, payload, app.handle(), respond))
    return refuse("Command " + cmd + " not found");
  if (!answer) return refuse("Command " + cmd + " gave no answer");
  return std::move(*answer);
}

}  // namespace

CallAnswer route_page_call(Application& app, const Caller& caller, const std::string& cmd,
                           const nlohmann::json& payload) {
  if (cmd.starts_with(kPluginPrefix)) return call_service(app, caller, cmd, payload);
  return call_command(app, cmd, payload);
}

nlohmann::json answer_page_message(Application& app, const Caller& caller,
                                   std::string_view message) {
  // Parsing without exceptions yields a value that is not an object on bad input, so bad input
  // falls into "malformed page call".
  auto call = nlohmann::json::parse(message, nullptr, false);
  // The id is echoed, or null when missing, so even a failure can be matched to its call.
  nlohmann::json id =
      call.is_object() && call.contains("id") ? call["id"] : nlohmann::json(nullptr);
  auto fail = [&id](const std::string& error) {
    return nlohmann::json{{"id", id}, {"ok", false}, {"error", error}};
  };
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
    return fail("malformed page call");
  const nlohmann::json payload =
      call.contains("payload") ? call["payload"] : nlohmann::json::object();
  auto answer = route_page_call(app, caller, call["cmd"].get<std::string>(), payload);
  if (!platform::has_value(answer)) return fail(platform::error_of(answer));
  return {{"id", id}, {"ok", true}, {"value", std::get<nlohmann::json>(std::move(answer))}};
}

}  // namespace shell
