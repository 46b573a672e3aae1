/*
 * Turns one text message from the page into a routed call and a JSON reply. read_call decodes the
 * wire form, answer_page_message checks it and wraps whatever answer comes back with the call's id
 * and an ok flag, and route_page_call sends "plugin:" commands to a service after the grant has
 * judged them and every other command to the application's command handler. The one-result
 * overload of answer_page_message drains the application loop until the reply arrives, so a
 * service answering later reaches it through a task posted to that loop.
 */
#include "shell/calls/page_call_router.hpp"

#include <optional>

#include "platform/unicode.hpp"

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// A call on the wire: its JSON, or its JSON on one line, then the text of one payload member as it
// is (a file's text, which then needs no second escaping), the member named by the line's
// "textAfter". Discarded when it is neither.
nlohmann::json read_call(std::string_view message) {
  // Only the first newline splits; if the first line does not parse to an object with "textAfter",
  // the whole message is parsed as plain JSON instead.
  const auto line_end = message.find('\n');
  if (line_end != std::string_view::npos) {
    auto call = nlohmann::json::parse(message.substr(0, line_end), nullptr, false);
    if (call.is_object() && call.contains("textAfter")) {
      const auto member = call["textAfter"];
      call.erase("textAfter");
      auto& payload = call["payload"];
      if (payload.is_null()) payload = nlohmann::json::object();
      // For example '{"cmd":"x","textAfter":"body"}\nhi' yields payload {"body":"hi"}; a
      // non-string member, a non-object payload, a member already present or invalid UTF-8
      // discards the call.
      const std::string_view text = message.substr(line_end + 1);
      if (!member.is_string() || !payload.is_object() ||
          payload.contains(member.get_ref<const std::string&>()) ||
          platform::find_invalid_utf8(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
      payload[member.get_ref<const std::string&>()] = std::string(text);
      return call;
    }
  }
  return nlohmann::json::parse(message, nullptr, false);
}

void call_service(Application& app, const Caller& caller, const std::string& key,
                  const nlohmann::json& payload, const Responder& respond) {
  const auto& context = app.context();
  // Since "plugin:" holds no bar, "plugin:fs|read" gives name "fs" and operation "read"; a key
  // without a bar leaves both empty.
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
  const auto& judged = arguments ? *arguments : ScopedArguments{};
  auto judgement = judge_call(context.grant, caller.origin, key, judged, context.scope_directories);
  // The grant's refusal is answered before an argument error or an unknown service.
  if (auto* refused = std::get_if<Refused>(&judgement)) return respond(refuse(refused->message));
  if (!arguments) return respond(platform::make_error(arguments.error()));
  if (!service) return respond(not_supported(key));

  static const std::vector<std::filesystem::path> no_paths;
  auto* admitted = std::get_if<Admitted>(&judgement);
  // The loop is held weakly: a task posted after the loop is gone is dropped.
  auto post = [loop = app.loop_handle()](std::function<void()> task) {
    if (auto queue = loop.lock()) queue->post(std::move(task));
  };
  ServiceEnv env{app.handle(), app.events(), caller, admitted ? admitted->paths : no_paths, post};
  // Only exceptions thrown while call_async runs on this thread become a refusal naming the key.
  try {
    service->call_async(operation, payload, env, respond);
  } catch (const std::exception& e) {
    respond(refuse(key + " failed: " + e.what()));
  }
}

CallAnswer call_command(Application& app, const std::string& cmd, const nlohmann::json& payload) {
  const auto& handler = app.command_handler();
  std::optional<CallAnswer> answer;
  // Keeps the first answer only; the handler is expected to answer before it returns.
  const Responder respond = [&answer](CallAnswer a) {
    if (!answer) answer = std::move(a);
  };
  // A handler returning false counts as not found; returning true without answering gives the "no
  // answer" refusal.
  if (!handler || !handler(cmd, payload, app.handle(), respond))
    return refuse("Command " + cmd + " not found");
  if (!answer) return refuse("Command " + cmd + " gave no answer");
  return std::move(*answer);
}

}  // namespace

void route_page_call(Application& app, const Caller& caller, const std::string& cmd,
                     const nlohmann::json& payload, const Responder& respond) {
  if (cmd.starts_with(kPluginPrefix)) return call_service(app, caller, cmd, payload, respond);
  respond(call_command(app, cmd, payload));
}

void answer_page_message(Application& app, const Caller& caller, std::string_view message,
                         const std::function<void(nlohmann::json)>& reply) {
  auto call = read_call(message);
  // The id is echoed back so the page can match replies; it is null when the message was
  // unreadable or carried none.
  nlohmann::json id =
      call.is_object() && call.contains("id") ? call["id"] : nlohmann::json(nullptr);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
    return reply({{"id", id}, {"ok", false}, {"error", "malformed page call"}});
  // A missing payload becomes an empty object; moving it out leaves "cmd" intact for the next
  // line.
  const nlohmann::json payload =
      call.contains("payload") ? std::move(call["payload"]) : nlohmann::json::object();
  route_page_call(app, caller, call["cmd"].get<std::string>(), payload,
                  [id, reply](CallAnswer answer) {
                    if (!answer)
                      return reply({{"id", id}, {"ok", false}, {"error", answer.error()}});
                    reply({{"id", id}, {"ok", true}, {"value", std::move(answer).value()}});
                  });
}

nlohmann::json answer_page_message(Application& app, const Caller& caller,
                                   std::string_view message) {
  // Blocks until the reply callback runs; if no answer ever comes, this keeps waiting.
  std::optional<nlohmann::json> answer;
  answer_page_message(app, caller, message, [&answer](nlohmann::json a) { answer = std::move(a); });
  // A service that answers later posts its answer to the loop.
  while (!answer) app.loop().wait_and_drain();
  return std::move(*answer);
}

}  // namespace shell
