#pragma once
// The one way in for every page call: engine commands to the command handler, service calls
// through the permission authority to their service, anything else not found.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/application.hpp"

namespace shell {

// Loop thread only; runs the call to its end.
CallAnswer route_page_call(Application& app, const Caller& caller, const std::string& cmd,
                           const nlohmann::json& payload);

// A page call on the wire, {"id", "cmd", "payload"}, answered {"id", "ok": true, "value"} or
// {"id", "ok": false, "error"}.
nlohmann::json answer_page_message(Application& app, const Caller& caller,
                                   std::string_view message);

}  // namespace shell
