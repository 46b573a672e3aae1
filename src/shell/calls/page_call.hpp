#pragma once
// One call from the page and its answer, as the router and the services see them.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "shell/calls/permission_authority.hpp"

namespace shell {

class EventSink;

// Who makes a call: where the page runs, for the authority, and where that page receives its
// events (nothing for a page that cannot listen).
struct Caller {
  CallOrigin origin;
  std::weak_ptr<EventSink> events;
};

// A JSON value for the page, or the error text it is refused with.
using CallAnswer = platform::Expected<nlohmann::json>;

// The means to answer one call; called once.
using Responder = std::function<void(CallAnswer)>;

inline CallAnswer refuse(std::string message) { return platform::make_error(std::move(message)); }

}  // namespace shell
