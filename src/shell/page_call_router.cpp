#include "shell/page_call_router.hpp"

#include <optional>

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

CallAnswer call_service(Application& app, const CallOrigin& origin, const std::string& key,
                        const nlohmann::json& payload) {
  const auto& gate = app.context().gate;
  if (!gate.judge) return refuse(key + " not allowed: no permission authority");
  if (auto refusal = gate.judge(origin, key)) return refuse(*refusal);

  const auto bar = key.find('|');
  if (bar == std::string::npos) return not_supported(key);
  const std::string name = key.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  Service* service = app.service(name);
  if (!service) return not_supported(key);
  ServiceEnv env{app.handle(), gate, app.events(), origin};
  return service->call(key.substr(bar + 1), payload, env);
}

CallAnswer call_command(Application& app, const std::string& cmd, const nlohmann::json& payload) {
  const auto& handler = app.command_handler();
  std::optional<CallAnswer> answer;
  const Responder respond = [&answer](CallAnswer a) {
    if (!answer) answer = std::move(a);
  };
  if (!handler || !handler(cmd, payload, app.handle(), respond))
    return refuse("Command " + cmd + " not found");
  if (!answer) return refuse("Command " + cmd + " gave no answer");
  return std::move(*answer);
}

}  // namespace

CallAnswer route_page_call(Application& app, const CallOrigin& origin, const std::string& cmd,
                           const nlohmann::json& payload) {
  if (cmd.starts_with(kPluginPrefix)) return call_service(app, origin, cmd, payload);
  return call_command(app, cmd, payload);
}

nlohmann::json answer_page_message(Application& app, const CallOrigin& origin,
                                   std::string_view message) {
  auto call = nlohmann::json::parse(message, nullptr, false);
  nlohmann::json id =
      call.is_object() && call.contains("id") ? call["id"] : nlohmann::json(nullptr);
  auto fail = [&id](const std::string& error) {
    return nlohmann::json{{"id", id}, {"ok", false}, {"error", error}};
  };
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
    return fail("malformed page call");
  const nlohmann::json payload =
      call.contains("payload") ? call["payload"] : nlohmann::json::object();
  auto answer = route_page_call(app, origin, call["cmd"].get<std::string>(), payload);
  if (!platform::has_value(answer)) return fail(platform::error_of(answer));
  return {{"id", id}, {"ok", true}, {"value", std::get<nlohmann::json>(std::move(answer))}};
}

}  // namespace shell
