#pragma once
// The one way in for every page call: engine commands to the command handler, service calls
// through the permission authority to their service, anything else not found.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/application.hpp"

namespace shell {

// Loop thread only. respond is called once on the loop thread: at once, or later for a service
// that works elsewhere (the file system).
void route_page_call(Application& app, const Caller& caller, const std::string& cmd,
                     const nlohmann::json& payload, const Responder& respond);

// A page call on the wire, {"id", "cmd", "payload"}, answered {"id", "ok": true, "value"} or
// {"id", "ok": false, "error"} through reply, on the loop thread.
void answer_page_message(Application& app, const Caller& caller, std::string_view message,
                         const std::function<void(nlohmann::json)>& reply);

// The same, waiting for the answer while running the loop's queued work (tests, and backends
// that have no loop of their own).
nlohmann::json answer_page_message(Application& app, const Caller& caller,
                                   std::string_view message);

}  // namespace shell
