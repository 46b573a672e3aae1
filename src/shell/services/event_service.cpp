/*
 * Handles the page's "listen" and "unlisten" event calls. Both first check that the payload names
 * a non-empty "event". listen then registers the page's "handler" number with the shared EventHub
 * for the caller's event target and answers the id the hub returns, while unlisten removes the
 * given "eventId" and answers null.
 */
#include "shell/services/event_service.hpp"

namespace shell {
namespace {

class EventService : public Service {
 public:
  CallAnswer call(const std::string& operation, const nlohmann::json& payload,
                  ServiceEnv& env) override {
    if (operation != "listen" && operation != "unlisten")
      return not_supported("plugin:event|" + operation);
    if (!payload.is_object())
      return refuse(argument_error(operation, "event", "the arguments are not a JSON object"));
    auto event = payload.find("event");
    if (event == payload.end() || !event->is_string() ||
        event->get_ref<const std::string&>().empty())
      return refuse(argument_error(operation, "event", "expected a non-empty string"));
    const auto& name = event->get_ref<const std::string&>();

    if (operation == "listen") {
      auto handler = payload.find("handler");
      // Only a JSON unsigned integer passes: 5 does, while -1 and 5.5 are refused.
      if (handler == payload.end() || !handler->is_number_unsigned())
        return refuse(argument_error(operation, "handler", "expected an unsigned integer"));
      // The caller's event target is held weakly; once it is gone, nothing is registered and the
      // call is refused.
      if (env.caller.events.expired()) return refuse("this page cannot receive events");
      return nlohmann::json(
          env.events.listen(name, handler->get<std::uint64_t>(), env.caller.events));
    }
    auto id = payload.find("eventId");
    if (id == payload.end() || !id->is_number_unsigned())
      return refuse(argument_error(operation, "eventId", "expected an unsigned integer"));
    env.events.unlisten(name, id->get<std::uint64_t>(), env.caller.events);
    return nlohmann::json(nullptr);
  }
};

}  // namespace

std::shared_ptr<Service> make_event_service() { return std::make_shared<EventService>(); }

}  // namespace shell
