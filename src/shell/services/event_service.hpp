#pragma once
// The event service: the page registers and removes its event listeners.
#include <memory>

#include "shell/services/service.hpp"

namespace shell {

// listen {"event", "handler"} answers the listener's id; unlisten {"event", "eventId"}.
std::shared_ptr<Service> make_event_service();

}  // namespace shell
